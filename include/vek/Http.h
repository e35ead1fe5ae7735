// A minimal synchronous HTTP client: a GET that returns the response body and a probe that asks
// whether an address answers. Both send the user agent "Lumora/1.0 (Windows NT <version>)", speak
// TLS to https addresses and connect to the address's own port (80 and 443 by default). A status
// outside 200 to 299 is a failure.
#pragma once

#include "vek/MBString.h"

#include <cstddef>
#include <string>

namespace vek {

// Built on first use and kept for the process.
const MBString& GetUserAgent();

// True when a 2xx response with a non-empty body arrived. The body holds whatever was received,
// an error page included; outStatus (when given) the status code, 0 without a response.
// With a limit, a body of more bytes is not taken: the exchange ends there and the result is false
// with an empty body (outStatus 0).
bool HttpGet(const MBString& inUrl, std::string& outBody, int* outStatus = nullptr, size_t inMaxBodyBytes = 0);

// Asks for the address without its query. outReached (when given) tells whether any response
// arrived; the result whether it had a 2xx status.
bool HttpProbe(const MBString& inUrl, bool* outReached = nullptr);

// Whether the server of a network locator answers. Only the locator's scheme, host and port are
// asked (its root, over TLS for https); its path, query and credentials never leave the machine.
// outResponded (when given) tells whether any response arrived; the result is false when none
// did or the status was 404. Schemes other than http and https cannot be asked and give false.
bool CheckUrlReachable(const MBString& inUrl, bool* outResponded = nullptr);

}  // namespace vek
