// The whole sync layer in one include.
#pragma once

#include "platform/sync/Events.h"
#include "platform/sync/Handle.h"
#include "platform/sync/HandlePassing.h"
#include "platform/sync/Mutexes.h"
#include "platform/sync/ObjectNames.h"
#include "platform/sync/Processes.h"
#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/WaitableTimers.h"
#include "platform/sync/Waits.h"
