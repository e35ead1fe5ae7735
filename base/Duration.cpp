#include "vek/Duration.h"

#include <cmath>

namespace vek {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerYear = 365.2421898;
constexpr double kSecondsPerYear = kDaysPerYear * kSecondsPerDay;
constexpr double kSecondsPerMonth = kSecondsPerYear / 12.0;

}  // namespace

double Duration::SecondsPerUnit(int inUnit) {
  switch (inUnit) {
    case kYears: return kSecondsPerYear;
    case kMonths: return kSecondsPerMonth;
    case kDays: return kSecondsPerDay;
    case kHours: return 3600.0;
    case kMinutes: return 60.0;
    case kSeconds: return 1.0;
    case kMilliseconds: return 1.0 / 1000.0;
    case kMicroseconds: return 1.0 / 1000000.0;
    case kTicks: return 1.0 / 10000000.0;
    case kNanoseconds: return 1.0 / 1000000000.0;
    default: return 0.0;
  }
}

Duration::Duration(double inSeconds, double inMinutes, double inHours, double inDays, double inMonths, double inYears) {
  Add(inSeconds, inMinutes, inHours, inDays, inMonths, inYears);
}

void Duration::Set(int inUnit, double inValue) { mSeconds = inValue * SecondsPerUnit(inUnit); }

double Duration::Get(int inUnit) const {
  const double perUnit = SecondsPerUnit(inUnit);
  return perUnit == 0.0 ? 0.0 : mSeconds / perUnit;
}

double Duration::Convert(double inValue, int inFrom, int inTo) {
  if (inFrom == inTo) return inValue;
  const double from = SecondsPerUnit(inFrom);
  const double to = SecondsPerUnit(inTo);
  if (from == 0.0 || to == 0.0) return 0.0;
  return inValue * from / to;
}

void Duration::Add(double inSeconds, double inMinutes, double inHours, double inDays, double inMonths,
                   double inYears) {
  mSeconds += inSeconds + inMinutes * SecondsPerUnit(kMinutes) + inHours * SecondsPerUnit(kHours) +
              inDays * SecondsPerUnit(kDays) + inMonths * SecondsPerUnit(kMonths) + inYears * SecondsPerUnit(kYears);
}

void Duration::Split(double* outSeconds, double* outMinutes, double* outHours, double* outDays, double* outMonths,
                     double* outYears, double* outMilliseconds, double* outMicroseconds,
                     double* outNanoseconds) const {
  const struct {
    double* out;
    int unit;
  } order[] = {{outYears, kYears},     {outMonths, kMonths},     {outDays, kDays},
               {outHours, kHours},     {outMinutes, kMinutes},   {outSeconds, kSeconds},
               {outMilliseconds, kMilliseconds}, {outMicroseconds, kMicroseconds}, {outNanoseconds, kNanoseconds}};
  double remainder = mSeconds;
  double* larger = nullptr;
  for (const auto& step : order) {
    if (!step.out) continue;
    const double perUnit = SecondsPerUnit(step.unit);
    // A smaller unit is asked too: the larger one keeps only its whole part.
    if (larger) *larger = std::trunc(*larger);
    *step.out = remainder / perUnit;
    remainder -= std::trunc(*step.out) * perUnit;
    larger = step.out;
  }
}

}  // namespace vek
