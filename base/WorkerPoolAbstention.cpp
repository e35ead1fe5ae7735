#include "vek/WorkerPoolAbstention.h"

namespace vek {

namespace {

thread_local bool tAbstaining = false;

}  // namespace

WorkerPoolAbstention::WorkerPoolAbstention() : mWasAbstaining(tAbstaining) { tAbstaining = true; }

WorkerPoolAbstention::~WorkerPoolAbstention() { tAbstaining = mWasAbstaining; }

bool WorkerPoolAbstention::IsAbstaining() { return tAbstaining; }

}  // namespace vek
