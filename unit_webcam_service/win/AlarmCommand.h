// The sound path's alarm: a command of type kWMSAlarm handed to the reader's stream clock as a
// timer's context. It carries the play number it was set for ("session") and its clock time in
// 100-ns units, split into its lower ("alarm_lo") and upper ("alarm_hi") 32 bits. The timer owns
// it; the timer's status destroys it.
#pragma once

#include <cstdint>

#include "unit_webcam_service/win/MediaCommand.h"

namespace lumora {

MediaCommand MakeAlarmCommand(int inSession, int64_t inTime);

class AlarmCommand {
public:
  static int GetSession(const MediaCommand& inCommand);
  static int64_t GetTime(const MediaCommand& inCommand);
};

}  // namespace lumora
