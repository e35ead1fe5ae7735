// The command types of the Windows Media source's queue.
#pragma once

namespace lumora {

enum WMSCommandType : int {
  kWMSShutDown = 1,
  kWMSSeek = 2,
  kWMSSetRate = 3,
  kWMSSetVolume = 4,
  kWMSStartSound = 5,
  kWMSAlarm = 6,  // never queued: the context of a stream-clock timer
  kWMSRefreshBuffering = 7,
};

}  // namespace lumora
