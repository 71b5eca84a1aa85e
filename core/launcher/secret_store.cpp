// The cookie key in the desktop's secret service (libsecret), stored as a
// binary secret and never passed through the text calls. libsecret, with the
// dozen libraries it brings (GLib, GIO, libgcrypt ...), is loaded when the
// key is first asked for: most starts never ask.
#include "core/launcher/late_library.hpp"
#include "core/launcher/session_bus.hpp"
#include "core/launcher/services.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>
#include <sodium.h>

namespace brimtal::launcher {

namespace {

// The library's name with its interface version, as its package installs it.
constexpr const char* LIBRARY = "libsecret-1.so.0";

// The calls taken from the library (and, through it, from GLib).
struct Calls {
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_hash_table_unref) hash_table_unref = nullptr;
    decltype(&g_list_free_full) list_free_full = nullptr;
    decltype(&secret_value_unref) value_unref = nullptr;
    decltype(&secret_service_get_sync) service_get_sync = nullptr;
    decltype(&secret_attributes_build) attributes_build = nullptr;
    decltype(&secret_service_search_sync) service_search_sync = nullptr;
    decltype(&secret_item_get_locked) item_get_locked = nullptr;
    decltype(&secret_item_get_secret) item_get_secret = nullptr;
    decltype(&secret_value_get) value_get = nullptr;
    decltype(&secret_collection_for_alias_sync) collection_for_alias_sync = nullptr;
    decltype(&secret_collection_get_locked) collection_get_locked = nullptr;
    decltype(&secret_service_unlock_sync) service_unlock_sync = nullptr;
    decltype(&secret_value_new) value_new = nullptr;
    decltype(&secret_service_store_sync) service_store_sync = nullptr;
    decltype(&g_cancellable_new) cancellable_new = nullptr;
    decltype(&g_cancellable_cancel) cancellable_cancel = nullptr;
};

// Loads the library and takes every call, once per process; why not
// where that fails.
std::expected<const Calls*, std::string> load_calls()
{
    return late_library::calls_of<Calls>(LIBRARY, "no secret store", [](void* library, Calls& c) {
        using late_library::take;
        return take(library, "g_object_unref", c.object_unref) && take(library, "g_error_free", c.error_free)
            && take(library, "g_hash_table_unref", c.hash_table_unref)
            && take(library, "g_list_free_full", c.list_free_full)
            && take(library, "secret_value_unref", c.value_unref)
            && take(library, "secret_service_get_sync", c.service_get_sync)
            && take(library, "secret_attributes_build", c.attributes_build)
            && take(library, "secret_service_search_sync", c.service_search_sync)
            && take(library, "secret_item_get_locked", c.item_get_locked)
            && take(library, "secret_item_get_secret", c.item_get_secret)
            && take(library, "secret_value_get", c.value_get)
            && take(library, "secret_collection_for_alias_sync", c.collection_for_alias_sync)
            && take(library, "secret_collection_get_locked", c.collection_get_locked)
            && take(library, "secret_service_unlock_sync", c.service_unlock_sync)
            && take(library, "secret_value_new", c.value_new)
            && take(library, "secret_service_store_sync", c.service_store_sync)
            && take(library, "g_cancellable_new", c.cancellable_new)
            && take(library, "g_cancellable_cancel", c.cancellable_cancel);
    });
}

constexpr const char* SERVICE_NAME = "Brimtal cookie file";
constexpr const char* ACCOUNT_NAME = "cookies.bin";
constexpr std::size_t KEY_BYTES = 32;

// A generic password item, known by its service and account.
const SecretSchema& schema()
{
    static const SecretSchema generic { "org.freedesktop.Secret.Generic", SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return generic;
}

// Releases through the loaded calls; each holds them, loaded before any
// object is made.
struct Unref {
    const Calls* calls;
    void operator()(gpointer object) const { calls->object_unref(object); }
};
struct ErrorFree {
    const Calls* calls;
    void operator()(GError* error) const { calls->error_free(error); }
};
struct TableUnref {
    const Calls* calls;
    void operator()(GHashTable* table) const { calls->hash_table_unref(table); }
};
struct ValueUnref {
    const Calls* calls;
    void operator()(SecretValue* value) const { calls->value_unref(value); }
};
struct ListFree {
    const Calls* calls;
    void operator()(GList* list) const { calls->list_free_full(list, calls->object_unref); }
};

// The message of a failed call, taking the error over.
std::string message_of(const Calls& calls, GError* error)
{
    const std::unique_ptr<GError, ErrorFree> owned(error, ErrorFree { &calls });
    return owned && owned->message ? std::string(owned->message) : std::string("no reason given");
}

// The request under way, which cancel_cookie_key ends; once cancelled, no
// request starts any more.
struct Cancelling {
    std::mutex lock;
    GCancellable* current = nullptr; // made by the calls load_calls gave
    bool cancelled = false;
};

Cancelling& cancelling()
{
    static Cancelling one;
    return one;
}

// Holds the request's cancellable for its length.
struct Underway {
    const Calls& calls;
    GCancellable* cancellable = nullptr;

    explicit Underway(const Calls& c)
        : calls(c)
    {
        Cancelling& all = cancelling();
        const std::lock_guard held(all.lock);
        if (all.cancelled) return;
        cancellable = calls.cancellable_new();
        all.current = cancellable;
    }
    Underway(const Underway&) = delete;
    Underway& operator=(const Underway&) = delete;
    ~Underway()
    {
        if (!cancellable) return;
        {
            Cancelling& all = cancelling();
            const std::lock_guard held(all.lock);
            all.current = nullptr;
        }
        calls.object_unref(cancellable);
    }
};

} // namespace

void cancel_cookie_key()
{
    Cancelling& all = cancelling();
    const std::lock_guard held(all.lock);
    all.cancelled = true;
    // A request under way has loaded the calls, which stay for the process.
    if (all.current) (*load_calls())->cancellable_cancel(all.current);
}

std::expected<std::vector<std::uint8_t>, std::string> cookie_key()
{
    // Without a bus the store is not asked: a bus started for it could
    // wait on a prompt nobody sees.
    if (!session_bus::reachable()) return std::unexpected(std::string("no secret store: there is no session bus"));
    const auto loaded = load_calls();
    if (!loaded) return std::unexpected(loaded.error());
    const Calls& calls = **loaded;
    const Underway underway(calls);
    if (!underway.cancellable) return std::unexpected(std::string(KEY_CANCELLED));
    GCancellable* const cancellable = underway.cancellable;

    GError* error = nullptr;
    const std::unique_ptr<SecretService, Unref> service(
        calls.service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error), Unref { &calls });
    if (!service) return std::unexpected(fmt::format("no secret store: {}", message_of(calls, error)));

    const std::unique_ptr<GHashTable, TableUnref> attributes(
        calls.attributes_build(&schema(), "service", SERVICE_NAME, "account", ACCOUNT_NAME, nullptr),
        TableUnref { &calls });
    const std::unique_ptr<GList, ListFree> items(calls.service_search_sync(service.get(), &schema(),
                                                     attributes.get(),
                                                     static_cast<SecretSearchFlags>(
                                                         SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                                     cancellable, &error),
        ListFree { &calls });
    if (error) return std::unexpected(fmt::format("the secret store refused: {}", message_of(calls, error)));

    if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        if (calls.item_get_locked(item))
            return std::unexpected(std::string("the secret store refused: the key is locked"));
        const std::unique_ptr<SecretValue, ValueUnref> value(calls.item_get_secret(item), ValueUnref { &calls });
        if (!value)
            return std::unexpected(std::string("the secret store refused: the key could not be read"));
        gsize length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(calls.value_get(value.get(), &length));
        return std::vector<std::uint8_t>(bytes, bytes + length);
    }

    // No such item. A new key is made only where the store is open: in a
    // locked one the old key may merely be out of sight, and a new key
    // would leave the kept cookies unreadable.
    const std::unique_ptr<SecretCollection, Unref> collection(
        calls.collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error),
        Unref { &calls });
    if (error) return std::unexpected(fmt::format("the secret store refused: {}", message_of(calls, error)));
    if (collection && calls.collection_get_locked(collection.get())) {
        GList* unlocked = nullptr;
        GList one { collection.get(), nullptr, nullptr };
        calls.service_unlock_sync(service.get(), &one, cancellable, &unlocked, &error);
        const std::unique_ptr<GList, ListFree> unlocked_owned(unlocked, ListFree { &calls });
        if (error)
            return std::unexpected(fmt::format("the secret store refused: {}", message_of(calls, error)));
        if (!unlocked) return std::unexpected(std::string("the secret store refused: it stays locked"));
    }

    if (sodium_init() < 0) return std::unexpected(std::string("no random source"));
    std::vector<std::uint8_t> key(KEY_BYTES);
    randombytes_buf(key.data(), key.size());
    const std::unique_ptr<SecretValue, ValueUnref> value(
        calls.value_new(reinterpret_cast<const gchar*>(key.data()), key.size(), "application/octet-stream"),
        ValueUnref { &calls });
    if (!calls.service_store_sync(service.get(), &schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
            SERVICE_NAME, value.get(), cancellable, &error))
        return std::unexpected(
            fmt::format("the secret store refused the key: {}", message_of(calls, error)));
    return key;
}

} // namespace brimtal::launcher
