// What opening a movie may make the demuxer open besides the movie itself. A file comes as the
// byte source the caller opened, with the rights of whoever the caller opened it for; the demuxer
// is chosen by the file's content, and some demuxers open further files or addresses by the names
// the content holds (concatenation lists, playlists, image-file patterns, session descriptions),
// by name and with this process's rights. So a file is played only as one of the plain containers
// this reader plays, and nothing it names is opened; an address is read over the network
// protocols alone, never a local file or a protocol that wraps one.
#pragma once

#include <string>

#include "platform/wm/WMTypes.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::wm {

// Whether a URL is an address this reader plays (http, https, rtsp and rtsps).
bool IsPlayedNetworkUrl(const std::string& inUrl);

// Before avformat_open_input: limits the demuxers, the protocols and the nested opens of the
// context as above. E_OUTOFMEMORY when the limits could not be set.
HRESULT RestrictOpens(AVFormatContext* ioFormat, bool inNetwork);

// For a file: probes the byte source of the context for its container and refuses one that is
// not played (NS_E_INVALID_INPUT_FORMAT, said in the debug output with its name); outFormat
// then goes to avformat_open_input, so the demuxer is the one judged here.
HRESULT ProbeFileContainer(AVFormatContext* inFormat, const AVInputFormat*& outFormat);

}  // namespace platform::wm
