#include "CurlRecorder.h"

#include <cstdarg>

#include "FirmwareDownloader.h"

extern "C" {
CURLcode __real_curl_easy_setopt(CURL* handle, CURLoption option, ...);
CURLcode __wrap_curl_easy_setopt(CURL* handle, CURLoption option, ...);
CURL* __real_curl_easy_init();
CURL* __wrap_curl_easy_init();
}

namespace vantrel::test {
namespace {

struct State {
    bool recording = false;
    bool boundedWriter = false;  // the last CURLOPT_WRITEFUNCTION was BoundedWriteCallback
    bool failInit = false;
    std::string trustedFile;
    std::size_t handles = 0;
    std::vector<RecordedOption> options;
};

State& Current()
{
    static State state;
    return state;
}

}  // namespace

RecordedOption LongOption(CURLoption option, long value)
{
    RecordedOption r{option};
    r.number = value;
    return r;
}

RecordedOption PointerOption(CURLoption option, const void* value)
{
    RecordedOption r{option};
    r.pointer = value;
    return r;
}

RecordedOption TextOption(CURLoption option, const std::string& value)
{
    RecordedOption r{option};
    r.text = value;
    return r;
}

RecordedOption BoundedSinkOption(const void* sink, const void* callback, long limit)
{
    RecordedOption r{CURLOPT_WRITEDATA};
    r.pointer = sink;
    r.inner = callback;
    r.number = limit;
    return r;
}

void PrintTo(const RecordedOption& option, std::ostream* out)
{
    *out << "{option " << static_cast<int>(option.option) << ", " << option.number << ", "
         << option.pointer << ", \"" << option.text << "\"";
    if (option.inner)
        *out << ", inner " << option.inner;
    *out << "}";
}

CurlRecorder::CurlRecorder()
{
    Current() = State{};
    Current().recording = true;
}

CurlRecorder::~CurlRecorder() { Current() = State{}; }

std::vector<RecordedOption> CurlRecorder::Options() const { return Current().options; }
std::size_t CurlRecorder::HandlesMade() const { return Current().handles; }
void CurlRecorder::FailHandleCreation() { Current().failInit = true; }
void CurlRecorder::TrustCertificateFile(const std::string& path) { Current().trustedFile = path; }

}  // namespace vantrel::test

using vantrel::test::Current;
using vantrel::test::RecordedOption;

CURL* __wrap_curl_easy_init()
{
    if (Current().failInit)
        return nullptr;
    ++Current().handles;
    return __real_curl_easy_init();
}

// libcurl's option numbers encode the argument's type.
CURLcode __wrap_curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    va_list args;
    va_start(args, option);
    RecordedOption recorded{option};
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        recorded.number = va_arg(args, long);
        result = __real_curl_easy_setopt(handle, option, recorded.number);
    } else if (option < CURLOPTTYPE_OFF_T) {
        void* value = va_arg(args, void*);
        // Function pointers share the pointer slot on this platform.
        const bool isString = option == CURLOPT_URL || option == CURLOPT_PROTOCOLS_STR ||
                              option == CURLOPT_REDIR_PROTOCOLS_STR;
        if (option == CURLOPT_WRITEFUNCTION)
            Current().boundedWriter =
                value == reinterpret_cast<void*>(&vantrel::BoundedWriteCallback);
        if (isString && value) {
            recorded.text = static_cast<const char*>(value);
        } else if (option == CURLOPT_WRITEDATA && Current().boundedWriter && value) {
            const auto* bounded = static_cast<const vantrel::BoundedSink*>(value);
            recorded.pointer = bounded->sink;
            recorded.inner = reinterpret_cast<const void*>(bounded->write);
            recorded.number = static_cast<long>(bounded->limit);
        } else if (option == CURLOPT_ERRORBUFFER) {
            recorded.number = value != nullptr;
        } else {
            recorded.pointer = value;
        }
        result = __real_curl_easy_setopt(handle, option, value);
    } else {
        curl_off_t value = va_arg(args, curl_off_t);
        recorded.number = static_cast<long>(value);
        result = __real_curl_easy_setopt(handle, option, value);
    }
    va_end(args);

    auto& state = Current();
    if (state.recording) {
        state.options.push_back(recorded);
        if (option == CURLOPT_URL && !state.trustedFile.empty())
            __real_curl_easy_setopt(handle, CURLOPT_CAINFO, state.trustedFile.c_str());
    }
    return result;
}
