// Two libraries the program needs only now and then (page and icon downloads, the trash sound)
// bring about twenty more shared libraries with them (TLS, Kerberos, LDAP, sound decoders). Linked
// normally, every start maps and relocates all of them before main() runs, which made the dynamic
// loader the largest part of a cold start. The program is not linked against them; these
// definitions stand in for the functions it calls, open the library on the first call and forward
// to it. A library that cannot be opened is logged once on standard error and its functions report
// failure the way the library itself would. (HEIF pictures: ImageDecoder opens libheif itself.)
#include "platform/net/CurlOptions.h"

#include <curl/curl.h>

#include <canberra.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

class LibraryOnFirstUse {
  public:
    explicit LibraryOnFirstUse(const char* soname) : soname_(soname) {}

    // The function `name` of the library, or null when the library or the function is missing.
    template <typename Function>
    Function* function(const char* name) {
        std::call_once(opened_, [this] {
            handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
            if (!handle_) {
                std::fprintf(stderr, "Could not load %s: %s\n", soname_, ::dlerror());
            }
        });
        return handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, name)) : nullptr;
    }

  private:
    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
};

LibraryOnFirstUse& curlLibrary() {
    static LibraryOnFirstUse library("libcurl.so.4");
    return library;
}

LibraryOnFirstUse& canberraLibrary() {
    static LibraryOnFirstUse library("libcanberra.so.0");
    return library;
}

// The function of the same name in `library`, looked up once.
#define QB_FORWARDED(library, name)                                             \
    static auto* const forwarded = library().function<decltype(::name)>(#name); \
    if (!forwarded)

}  // namespace

namespace quenbrook::platform {

CurlSetOptionFunction curlSetOptionFunction() {
    static const auto set =
        reinterpret_cast<CurlSetOptionFunction>(curlLibrary().function<void()>("curl_easy_setopt"));
    return set;
}

CurlGetInfoFunction curlGetInfoFunction() {
    static const auto get =
        reinterpret_cast<CurlGetInfoFunction>(curlLibrary().function<void()>("curl_easy_getinfo"));
    return get;
}

}  // namespace quenbrook::platform

extern "C" {

// ---- libcurl ------------------------------------------------------------------------------------

CURLcode curl_global_init(long flags) {
    QB_FORWARDED(curlLibrary, curl_global_init) return CURLE_FAILED_INIT;
    return forwarded(flags);
}

CURL* curl_easy_init(void) {
    QB_FORWARDED(curlLibrary, curl_easy_init) return nullptr;
    return forwarded();
}

void curl_easy_cleanup(CURL* curl) {
    QB_FORWARDED(curlLibrary, curl_easy_cleanup) return;
    forwarded(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    QB_FORWARDED(curlLibrary, curl_easy_strerror) return "libcurl is not available";
    return forwarded(code);
}

CURLM* curl_multi_init(void) {
    QB_FORWARDED(curlLibrary, curl_multi_init) return nullptr;
    return forwarded();
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    QB_FORWARDED(curlLibrary, curl_multi_add_handle) return CURLM_BAD_HANDLE;
    return forwarded(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    QB_FORWARDED(curlLibrary, curl_multi_remove_handle) return CURLM_BAD_HANDLE;
    return forwarded(multi, curl);
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    QB_FORWARDED(curlLibrary, curl_multi_cleanup) return CURLM_BAD_HANDLE;
    return forwarded(multi);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* messagesLeft) {
    QB_FORWARDED(curlLibrary, curl_multi_info_read) return nullptr;
    return forwarded(multi, messagesLeft);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    QB_FORWARDED(curlLibrary, curl_multi_perform) return CURLM_BAD_HANDLE;
    return forwarded(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ready) {
    QB_FORWARDED(curlLibrary, curl_multi_poll) return CURLM_BAD_HANDLE;
    return forwarded(multi, extra, extraCount, timeoutMs, ready);
}

CURLMcode curl_multi_timeout(CURLM* multi, long* milliseconds) {
    QB_FORWARDED(curlLibrary, curl_multi_timeout) return CURLM_BAD_HANDLE;
    return forwarded(multi, milliseconds);
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    QB_FORWARDED(curlLibrary, curl_multi_wakeup) return CURLM_BAD_HANDLE;
    return forwarded(multi);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    QB_FORWARDED(curlLibrary, curl_slist_append) return nullptr;
    return forwarded(list, text);
}

void curl_slist_free_all(struct curl_slist* list) {
    QB_FORWARDED(curlLibrary, curl_slist_free_all) return;
    forwarded(list);
}

// ---- libcanberra --------------------------------------------------------------------------------

namespace {

// The sound library's ALSA backend reports every missing device and configuration on standard error,
// at every sound: on a machine without sound that is chatter in the program's log, and the sound
// library answers with an error code of its own anyway.
void quietALSAError(const char*, int, const char*, int, const char*, ...) {}

void quietALSA() {
    using SetHandler = int(void (*)(const char*, int, const char*, int, const char*, ...));
    if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        if (auto* set = reinterpret_cast<SetHandler*>(::dlsym(alsa, "snd_lib_error_set_handler"))) {
            set(&quietALSAError);
        }
        // Kept open: the handler lives in the library, which the sound library's backend loads too.
    }
}

}  // namespace

int ca_context_create(ca_context** context) {
    QB_FORWARDED(canberraLibrary, ca_context_create) return CA_ERROR_NOTAVAILABLE;
    static std::once_flag quieted;
    std::call_once(quieted, quietALSA);
    return forwarded(context);
}

// The properties arrive as key and value strings ending with a null key; they go to the library as
// a property list, which is what its own variadic call does too.
int ca_context_play(ca_context* context, uint32_t id, ...) {
    static auto* const create =
        canberraLibrary().function<decltype(::ca_proplist_create)>("ca_proplist_create");
    static auto* const sets = canberraLibrary().function<decltype(::ca_proplist_sets)>("ca_proplist_sets");
    static auto* const destroy =
        canberraLibrary().function<decltype(::ca_proplist_destroy)>("ca_proplist_destroy");
    static auto* const playFull =
        canberraLibrary().function<decltype(::ca_context_play_full)>("ca_context_play_full");
    if (!create || !sets || !destroy || !playFull) {
        return CA_ERROR_NOTAVAILABLE;
    }
    ca_proplist* properties = nullptr;
    if (const int created = create(&properties); created != CA_SUCCESS) {
        return created;
    }
    int result = CA_SUCCESS;
    va_list arguments;
    va_start(arguments, id);
    while (const char* key = va_arg(arguments, const char*)) {
        const char* value = va_arg(arguments, const char*);
        if (!value) {
            result = CA_ERROR_INVALID;
            break;
        }
        if ((result = sets(properties, key, value)) != CA_SUCCESS) {
            break;
        }
    }
    va_end(arguments);
    if (result == CA_SUCCESS) {
        result = playFull(context, id, properties, nullptr, nullptr);
    }
    destroy(properties);
    return result;
}

}  // extern "C"
