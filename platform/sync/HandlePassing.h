// Passing handles to another process over a Unix socket (SCM_RIGHTS), with a small payload. The
// receiver gets handles to the same objects (setting a passed event sets the sender's). What each
// descriptor is, is checked on arrival from the descriptor itself, not taken from the message.
#pragma once

#include "platform/sync/Handle.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::sync {

// The most payload bytes one message carries.
inline constexpr size_t kMaxPassedPayload = 4096;

// Sends up to kMaximumWaitObjects handles and a payload as one message. Works on stream and
// sequenced-packet sockets. Named mutexes are not passed (kErrorNotSupported): open them by name.
uint32_t SendHandles(int inSocket, std::span<const Handle* const> inHandles, std::span<const uint8_t> inPayload = {});

// Receives one message of SendHandles. kErrorInvalidData for a message that is not one, carries
// more than it says or descriptors that are not what it claims (all of them are closed then);
// kErrorFileNotFound when the peer has closed the connection.
uint32_t ReceiveHandles(int inSocket, std::vector<Handle>& outHandles, std::vector<uint8_t>& outPayload);

}  // namespace platform::sync
