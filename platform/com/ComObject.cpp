#include "platform/com/ComObject.h"

namespace platform::com {

namespace {
std::atomic<long> gLiveObjects{0};
}  // namespace

long LiveObjectCount() { return gLiveObjects.load(); }

namespace detail {
void CountObject(int inDelta) { gLiveObjects.fetch_add(inDelta); }
}  // namespace detail

}  // namespace platform::com
