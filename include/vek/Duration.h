// A time span held as seconds in one double, set and read in ten units from years down to
// nanoseconds. Frame times, pacing and stream positions pass between subsystems as durations.
#pragma once

namespace vek {

class Duration {
public:
  // Units; each value is one bit. Years and months are the mean Gregorian ones.
  enum Unit : int {
    kYears = 1,
    kMonths = 2,
    kDays = 4,
    kHours = 8,
    kMinutes = 16,
    kSeconds = 32,
    kMilliseconds = 64,
    kMicroseconds = 128,
    kTicks = 256,  // 100 ns
    kNanoseconds = 512,
  };

  // Seconds in one unit; 0 for a value that is no unit.
  static double SecondsPerUnit(int inUnit);

  Duration() = default;
  Duration(const Duration& inOther) = default;
  Duration& operator=(const Duration& inOther) = default;
  Duration(int inUnit, double inValue) { Set(inUnit, inValue); }
  Duration(double inSeconds, double inMinutes, double inHours, double inDays, double inMonths, double inYears);

  // A value that is no unit sets 0 and reads 0.
  void Set(int inUnit, double inValue);
  double Get(int inUnit) const;
  double GetSeconds() const { return mSeconds; }

  // inValue in inFrom units expressed in inTo units; the value itself when both are equal, 0 when
  // either is no unit.
  static double Convert(double inValue, int inFrom, int inTo);

  void Add(double inSeconds, double inMinutes = 0, double inHours = 0, double inDays = 0, double inMonths = 0,
           double inYears = 0);

  // Breaks the duration into the requested units (null outputs are skipped): every output is a
  // whole number except the smallest requested one, which keeps the fraction.
  void Split(double* outSeconds, double* outMinutes = nullptr, double* outHours = nullptr, double* outDays = nullptr,
             double* outMonths = nullptr, double* outYears = nullptr, double* outMilliseconds = nullptr,
             double* outMicroseconds = nullptr, double* outNanoseconds = nullptr) const;

  bool operator==(const Duration& inOther) const { return mSeconds == inOther.mSeconds; }

private:
  double mSeconds = 0.0;
};

}  // namespace vek
