// The DVD navigation side interface; its operations come with the DirectShow source.
#pragma once

namespace lumora {

class DVDSource {
public:
  virtual ~DVDSource() = default;
};

}  // namespace lumora
