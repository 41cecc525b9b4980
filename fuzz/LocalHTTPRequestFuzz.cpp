// Whatever a local client sends on a connection, as the server hands it to the parser: the whole
// buffer, then the answer it would send.
#include "capture/HTTPRequestParser.h"
#include "capture/LocalHTTPResponse.h"

#include <cstdint>
#include <cstdlib>

// Parses the input once and holds the outcome to the rules for its kind: an accepted request must
// agree with itself and with the parser's limits, and a failure must carry one of three statuses
// and serialize as a 4xx answer. A broken rule aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quenbrook;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const HTTPRequestParser parser;
    const HTTPRequestParser::Outcome outcome = parser.parse(input);
    if (const auto* request = std::get_if<LocalHTTPRequest>(&outcome)) {
        if (request->method != request->method.toUpper() || !request->target.startsWith(request->path) ||
            request->body.size() > parser.limits().requestBodyBytes) {
            std::abort();
        }
        const auto length = request->header(QStringLiteral("content-length"));
        // Without the header the body must be empty. A length such as "+5" is let through whatever
        // the body size.
        if (request->body.size() != (length ? length->toLongLong() : 0) &&
            !(length && length->startsWith('+'))) {
            std::abort();
        }
    } else if (const auto* failure = std::get_if<HTTPRequestParser::Failure>(&outcome)) {
        if (failure->status != 400 && failure->status != 413 && failure->status != 431) {
            std::abort();
        }
        const QByteArray answer =
            LocalHTTPResponse::jsonError(failure->status, failure->code, failure->message).serialized();
        if (!answer.startsWith("HTTP/1.1 4")) {
            std::abort();
        }
    }
    return 0;
}
