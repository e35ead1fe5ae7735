#include "platform/wmi/Wql.h"

#include <cctype>
#include <optional>

namespace platform::wmi {

namespace {

char Lower(char inChar) { return static_cast<char>(std::tolower(static_cast<unsigned char>(inChar))); }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Tokens: names, quoted texts, and the marks "," "*" "=".
struct Token {
  enum Kind { kName, kText, kMark, kEnd } mKind = kEnd;
  std::string mText;
};

class Lexer {
public:
  explicit Lexer(std::string_view inText) : mText(inText) {}

  std::optional<Token> Next() {
    while (mAt < mText.size() && std::isspace(static_cast<unsigned char>(mText[mAt]))) ++mAt;
    Token token;
    if (mAt == mText.size()) return token;
    const char c = mText[mAt];
    if (c == ',' || c == '*' || c == '=') {
      token.mKind = Token::kMark;
      token.mText = c;
      ++mAt;
      return token;
    }
    if (c == '\'' || c == '"') {
      token.mKind = Token::kText;
      for (++mAt; mAt < mText.size() && mText[mAt] != c; ++mAt) {
        if (mText[mAt] == '\\' && mAt + 1 < mText.size()) ++mAt;
        token.mText += mText[mAt];
      }
      if (mAt == mText.size()) return std::nullopt;  // unterminated
      ++mAt;
      return token;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      token.mKind = Token::kName;
      while (mAt < mText.size() && (std::isalnum(static_cast<unsigned char>(mText[mAt])) || mText[mAt] == '_')) {
        token.mText += mText[mAt++];
      }
      return token;
    }
    return std::nullopt;
  }

private:
  std::string_view mText;
  size_t mAt = 0;
};

bool IsKeyword(const Token& inToken, std::string_view inWord) {
  return inToken.mKind == Token::kName && SameWord(inToken.mText, inWord);
}

bool IsReserved(const Token& inToken) {
  for (const char* word : {"SELECT", "FROM", "WHERE", "LIKE", "OR", "AND", "NOT"}) {
    if (IsKeyword(inToken, word)) return true;
  }
  return false;
}

bool IsName(const Token& inToken) { return inToken.mKind == Token::kName && !IsReserved(inToken); }

bool Match(std::string_view inText, std::string_view inPattern) {
  // Iterative matching with one remembered "%", which is enough for a pattern of this kind.
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < inText.size()) {
    if (p < inPattern.size() && inPattern[p] == '%') {
      starP = p++;
      starT = t;
    } else if (p < inPattern.size() && (inPattern[p] == '_' || Lower(inPattern[p]) == Lower(inText[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < inPattern.size() && inPattern[p] == '%') ++p;
  return p == inPattern.size();
}

}  // namespace

bool MatchWqlLike(std::string_view inText, std::string_view inPattern) { return Match(inText, inPattern); }

bool ParseWql(std::string_view inText, WqlQuery& outQuery) {
  Lexer lexer(inText);
  std::vector<Token> tokens;
  for (;;) {
    std::optional<Token> token = lexer.Next();
    if (!token) return false;
    if (token->mKind == Token::kEnd) break;
    tokens.push_back(*token);
  }
  size_t at = 0;
  auto peek = [&]() -> const Token& {
    static const Token kEnd;
    return at < tokens.size() ? tokens[at] : kEnd;
  };
  WqlQuery query;
  if (!IsKeyword(peek(), "SELECT")) return false;
  ++at;
  if (peek().mKind == Token::kMark && peek().mText == "*") {
    ++at;
  } else {
    for (;;) {
      if (!IsName(peek())) return false;
      query.mProperties.push_back(tokens[at++].mText);
      if (!(peek().mKind == Token::kMark && peek().mText == ",")) break;
      ++at;
    }
  }
  if (!IsKeyword(peek(), "FROM")) return false;
  ++at;
  if (!IsName(peek())) return false;
  query.mClass = tokens[at++].mText;
  if (IsKeyword(peek(), "WHERE")) {
    ++at;
    for (;;) {
      WqlCondition condition;
      if (!IsName(peek())) return false;
      condition.mProperty = tokens[at++].mText;
      if (IsKeyword(peek(), "LIKE")) {
        condition.mLike = true;
      } else if (!(peek().mKind == Token::kMark && peek().mText == "=")) {
        return false;
      }
      ++at;
      if (peek().mKind != Token::kText) return false;
      condition.mText = tokens[at++].mText;
      query.mAnyOf.push_back(condition);
      if (!IsKeyword(peek(), "OR")) break;
      ++at;
    }
  }
  if (at != tokens.size()) return false;
  outQuery = query;
  return true;
}

}  // namespace platform::wmi
