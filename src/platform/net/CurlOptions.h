#pragma once

// libcurl's option and information calls take one argument after the option. The program is not
// linked against libcurl (it is opened on first use), so these look the two functions up there and
// pass the argument on with its own type.

#include <curl/curl.h>

namespace quenbrook::platform {

using CurlSetOptionFunction = CURLcode (*)(CURL*, CURLoption, ...);
using CurlGetInfoFunction = CURLcode (*)(CURL*, CURLINFO, ...);

// Null when libcurl or the function is missing.
CurlSetOptionFunction curlSetOptionFunction();
CurlGetInfoFunction curlGetInfoFunction();

template <typename Value>
CURLcode curlSetOption(CURL* curl, CURLoption option, Value value) {
    const CurlSetOptionFunction set = curlSetOptionFunction();
    return set ? set(curl, option, value) : CURLE_FAILED_INIT;
}

template <typename Place>
CURLcode curlGetInfo(CURL* curl, CURLINFO info, Place* place) {
    const CurlGetInfoFunction get = curlGetInfoFunction();
    return get ? get(curl, info, place) : CURLE_FAILED_INIT;
}

}  // namespace quenbrook::platform
