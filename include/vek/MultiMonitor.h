// Every display of the machine, enumerated from the display adapters, as a persistent list (class
// name "vek::MultiMonitor").
#pragma once

#include "vek/MBString.h"
#include "vek/MonitorSettings.h"

#include <vector>

namespace vek {

class MultiMonitor : public Persistent {
public:
  // Enumerates at once.
  explicit MultiMonitor(bool inIncludeDetached = false);
  // A copy shares the source's pending update.
  MultiMonitor(const MultiMonitor& inOther);
  MultiMonitor& operator=(const MultiMonitor& inOther);

  bool Read(DocumentReader& ioReader) override;
  bool Write(DocumentWriter& ioWriter) const override;
  std::string GetClassName() const override { return kClassName; }
  Persistent* Clone() const override { return new MultiMonitor(*this); }
  Persistent* Update() override;

  // Rebuilds the list from the adapters: mirroring drivers are skipped, and detached adapters unless
  // they are included; an adapter whose mode cannot be read is left out. A machine without the
  // display functions has one default display.
  void Enumerate();

  // An array of the monitors' report maps; true when it holds as many as the list has monitors.
  bool ToReport(Variant& outReport) const;

  const std::vector<MonitorSettings>& GetMonitors() const { return mMonitors; }
  std::vector<MonitorSettings>& GetMonitors() { return mMonitors; }

  static constexpr const char* kClassName = "vek::MultiMonitor";

  MBString mText;  // not persisted

private:
  std::vector<MonitorSettings> mMonitors;
  bool mIncludeDetached = false;
};

}  // namespace vek
