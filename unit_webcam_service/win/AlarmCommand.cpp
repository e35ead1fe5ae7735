#include "unit_webcam_service/win/AlarmCommand.h"

#include "unit_webcam_service/win/WMSCommandTypes.h"

namespace lumora {

MediaCommand MakeAlarmCommand(int inSession, int64_t inTime) {
  MediaCommand command;
  command.mType = kWMSAlarm;
  command.mValue["session"] = inSession;
  // The halves keep their bits in the value's signed ints.
  command.mValue["alarm_lo"] = int(uint32_t(uint64_t(inTime)));
  command.mValue["alarm_hi"] = int(uint32_t(uint64_t(inTime) >> 32));
  return command;
}

int AlarmCommand::GetSession(const MediaCommand& inCommand) { return inCommand.mValue["session"].AsInt(); }

int64_t AlarmCommand::GetTime(const MediaCommand& inCommand) {
  const uint64_t low = uint32_t(inCommand.mValue["alarm_lo"].AsInt());
  const uint64_t high = uint32_t(inCommand.mValue["alarm_hi"].AsInt());
  return int64_t(high << 32 | low);
}

}  // namespace lumora
