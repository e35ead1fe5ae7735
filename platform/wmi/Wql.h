// The WQL subset of the WMI stand-in:
//   SELECT <property>[, <property>...] | * FROM <class>
//          [WHERE <property> LIKE|= '<text>' [OR <property> LIKE|= '<text>' ...]]
// Keywords, class and property names without regard to case; texts in single or double quotes,
// a backslash taking the next character as it is. LIKE patterns: "%" any run of characters, "_"
// one character, compared without regard to case, as "=" compares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::wmi {

struct WqlCondition {
  std::string mProperty;
  bool mLike = false;  // else equality
  std::string mText;
};

struct WqlQuery {
  std::vector<std::string> mProperties;  // empty for "*"
  std::string mClass;
  std::vector<WqlCondition> mAnyOf;      // empty: every instance
};

// False for a text outside the subset.
bool ParseWql(std::string_view inText, WqlQuery& outQuery);

// The LIKE comparison.
bool MatchWqlLike(std::string_view inText, std::string_view inPattern);

}  // namespace platform::wmi
