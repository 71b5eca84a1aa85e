// The cookie key in the desktop's secret service (libsecret), stored as a
// binary secret and never passed through the text calls. libsecret, with the
// dozen libraries it brings (GLib, GIO, libgcrypt ...), is loaded when the
// key is first asked for: most starts never ask. A locked key, or a locked
// collection a new key goes into, is unlocked through the store's own bus
// calls, its prompt driven here (see unlock).
#include "core/launcher/late_library.hpp"
#include "core/launcher/session_bus.hpp"
#include "core/launcher/services.hpp"
#include "core/launcher/threads.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>
#include <optional>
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
    // secret_service_get_secret_for_dbus_path_sync, of the calls by D-Bus
    // path that libsecret's header declares only to those that ask for
    // them (SECRET_API_SUBJECT_TO_CHANGE).
    SecretValue* (*secret_for_path_sync)(SecretService*, const gchar*, GCancellable*, GError**) = nullptr;
    decltype(&secret_value_get) value_get = nullptr;
    decltype(&secret_collection_for_alias_sync) collection_for_alias_sync = nullptr;
    decltype(&secret_collection_get_locked) collection_get_locked = nullptr;
    decltype(&secret_value_new) value_new = nullptr;
    decltype(&secret_service_store_sync) service_store_sync = nullptr;
    decltype(&g_cancellable_new) cancellable_new = nullptr;
    decltype(&g_cancellable_cancel) cancellable_cancel = nullptr;
    decltype(&g_cancellable_is_cancelled) cancellable_is_cancelled = nullptr;
    decltype(&g_cancellable_connect) cancellable_connect = nullptr;
    decltype(&g_cancellable_disconnect) cancellable_disconnect = nullptr;
    // The unlock and its prompt, driven through the bus (see unlock).
    decltype(&g_dbus_proxy_get_connection) proxy_get_connection = nullptr;
    decltype(&g_dbus_proxy_get_name) proxy_get_name = nullptr;
    decltype(&g_dbus_proxy_get_object_path) proxy_get_object_path = nullptr;
    decltype(&g_dbus_connection_call_sync) connection_call_sync = nullptr;
    decltype(&g_dbus_connection_signal_subscribe) signal_subscribe = nullptr;
    decltype(&g_dbus_connection_signal_unsubscribe) signal_unsubscribe = nullptr;
    decltype(&g_bus_watch_name_on_connection) watch_name = nullptr;
    decltype(&g_bus_unwatch_name) unwatch_name = nullptr;
    decltype(&g_main_context_new) context_new = nullptr;
    decltype(&g_main_context_push_thread_default) context_push = nullptr;
    decltype(&g_main_context_pop_thread_default) context_pop = nullptr;
    decltype(&g_main_context_iteration) context_iteration = nullptr;
    decltype(&g_main_context_unref) context_unref = nullptr;
    decltype(&g_main_context_wakeup) context_wakeup = nullptr;
    decltype(&g_variant_new) variant_new = nullptr;
    decltype(&g_variant_new_objv) variant_new_objv = nullptr;
    decltype(&g_variant_get) variant_get = nullptr;
    decltype(&g_variant_n_children) variant_n_children = nullptr;
    decltype(&g_variant_is_of_type) variant_is_of_type = nullptr;
    decltype(&g_variant_unref) variant_unref = nullptr;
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
            && take(library, "secret_service_get_secret_for_dbus_path_sync", c.secret_for_path_sync)
            && take(library, "secret_value_get", c.value_get)
            && take(library, "secret_collection_for_alias_sync", c.collection_for_alias_sync)
            && take(library, "secret_collection_get_locked", c.collection_get_locked)
            && take(library, "secret_value_new", c.value_new)
            && take(library, "secret_service_store_sync", c.service_store_sync)
            && take(library, "g_cancellable_new", c.cancellable_new)
            && take(library, "g_cancellable_cancel", c.cancellable_cancel)
            && take(library, "g_cancellable_is_cancelled", c.cancellable_is_cancelled)
            && take(library, "g_cancellable_connect", c.cancellable_connect)
            && take(library, "g_cancellable_disconnect", c.cancellable_disconnect)
            && take(library, "g_dbus_proxy_get_connection", c.proxy_get_connection)
            && take(library, "g_dbus_proxy_get_name", c.proxy_get_name)
            && take(library, "g_dbus_proxy_get_object_path", c.proxy_get_object_path)
            && take(library, "g_dbus_connection_call_sync", c.connection_call_sync)
            && take(library, "g_dbus_connection_signal_subscribe", c.signal_subscribe)
            && take(library, "g_dbus_connection_signal_unsubscribe", c.signal_unsubscribe)
            && take(library, "g_bus_watch_name_on_connection", c.watch_name)
            && take(library, "g_bus_unwatch_name", c.unwatch_name)
            && take(library, "g_main_context_new", c.context_new)
            && take(library, "g_main_context_push_thread_default", c.context_push)
            && take(library, "g_main_context_pop_thread_default", c.context_pop)
            && take(library, "g_main_context_iteration", c.context_iteration)
            && take(library, "g_main_context_unref", c.context_unref)
            && take(library, "g_main_context_wakeup", c.context_wakeup)
            && take(library, "g_variant_new", c.variant_new)
            && take(library, "g_variant_new_objv", c.variant_new_objv)
            && take(library, "g_variant_get", c.variant_get)
            && take(library, "g_variant_n_children", c.variant_n_children)
            && take(library, "g_variant_is_of_type", c.variant_is_of_type)
            && take(library, "g_variant_unref", c.variant_unref);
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

// The Secret Service's names for the unlock and its prompt.
constexpr const char* SERVICE_INTERFACE = "org.freedesktop.Secret.Service";
constexpr const char* PROMPT_INTERFACE = "org.freedesktop.Secret.Prompt";

// How long a request that is ended waits for the store to take back the
// prompt it showed: the launcher's end waits for all its threads together
// only threads::END_LIMIT, and the store has the dismissal either way.
constexpr int DISMISS_LIMIT_MS = 500;
static_assert(std::chrono::milliseconds(DISMISS_LIMIT_MS) < threads::END_LIMIT);

// A type string as a variant type, as G_VARIANT_TYPE gives it where GLib's
// checks are off (the checking form is a call into GLib, which is loaded
// late).
const GVariantType* variant_type(const char* text)
{
    return reinterpret_cast<const GVariantType*>(text);
}

struct VariantUnref {
    const Calls* calls;
    void operator()(GVariant* value) const { calls->variant_unref(value); }
};

// What ended the wait on a prompt.
enum class PromptEnd : std::uint8_t {
    Waiting,
    Unlocked,  // the user unlocked the store
    Dismissed, // the user, or the store, dismissed the prompt
    Cancelled, // the request was ended (cancel_cookie_key)
    Vanished,  // the store left the bus
};

struct PromptWait {
    const Calls* calls;
    GMainContext* context;
    PromptEnd end = PromptEnd::Waiting;
    // Set by the thread that ends the request (cancel_cookie_key), which
    // then wakes the context; the asking thread alone changes `end`.
    std::atomic<bool> cancelled = false;
};

void on_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
    gpointer data)
{
    auto* wait = static_cast<PromptWait*>(data);
    if (wait->end != PromptEnd::Waiting) return;
    gboolean dismissed = TRUE;
    if (wait->calls->variant_is_of_type(parameters, variant_type("(bv)")))
        wait->calls->variant_get(parameters, "(bv)", &dismissed, nullptr);
    wait->end = dismissed ? PromptEnd::Dismissed : PromptEnd::Unlocked;
}

void on_vanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto* wait = static_cast<PromptWait*>(data);
    if (wait->end == PromptEnd::Waiting) wait->end = PromptEnd::Vanished;
}

// Runs on the thread that cancels (or at once on the asking thread when
// the request was ended already).
void on_cancelled(GCancellable*, gpointer data)
{
    auto* wait = static_cast<PromptWait*>(data);
    wait->cancelled.store(true);
    wait->calls->context_wakeup(wait->context);
}

// A main context of the asking thread's own for the length of an unlock,
// on which the prompt's signal and the store's leaving are told.
class OwnContext {
public:
    explicit OwnContext(const Calls& calls)
        : m_calls(calls)
        , m_context(calls.context_new())
    {
        m_calls.context_push(m_context);
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;
    ~OwnContext()
    {
        drain();
        m_calls.context_pop(m_context);
        m_calls.context_unref(m_context);
    }
    [[nodiscard]] GMainContext* get() const { return m_context; }
    // Runs what is pending without waiting.
    void drain() const
    {
        while (m_calls.context_iteration(m_context, FALSE)) { }
    }

private:
    const Calls& m_calls;
    GMainContext* m_context;
};

// Unlocks the object at `path` (the key's item, or the collection a new key
// goes into) through the store's own bus calls, waiting for its prompt as
// long as the user takes, and answers whether it is unlocked. The prompt is
// driven here, not by libsecret, whose unlock takes the Completed signal of
// a dismissed prompt for a failure without an error when its result is not
// the array of objects an unlock completes with (gnome-keyring's is an
// empty string): it hands GLib no error ("g_task_return_error: assertion
// 'error != NULL' failed") and never completes, so that its call never
// returns and holds its thread past the launcher's end. Here a dismissed
// prompt leaves the object locked, and a request ended while the prompt
// shows dismisses it (waiting for the store at most DISMISS_LIMIT_MS) and
// returns at once.
std::expected<bool, std::string> unlock(
    const Calls& calls, SecretService* service, const char* path, GCancellable* cancellable)
{
    auto* proxy = reinterpret_cast<GDBusProxy*>(service);
    GDBusConnection* bus = calls.proxy_get_connection(proxy);
    const char* name = calls.proxy_get_name(proxy);
    const auto refused = [&](GError* error) {
        if (calls.cancellable_is_cancelled(cancellable)) {
            ErrorFree { &calls }(error);
            return std::string(KEY_CANCELLED);
        }
        return fmt::format("the secret store refused: {}", message_of(calls, error));
    };
    const OwnContext context(calls);

    GError* error = nullptr;
    const char* paths[] = { path, nullptr };
    const std::unique_ptr<GVariant, VariantUnref> reply(
        calls.connection_call_sync(bus, name, calls.proxy_get_object_path(proxy), SERVICE_INTERFACE, "Unlock",
            calls.variant_new("(@ao)", calls.variant_new_objv(paths, 1)), variant_type("(aoo)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, &error),
        VariantUnref { &calls });
    if (!reply) return std::unexpected(refused(error));
    GVariant* unlocked_now = nullptr;
    const gchar* prompt_path = nullptr;
    calls.variant_get(reply.get(), "(@ao&o)", &unlocked_now, &prompt_path);
    const bool unlocked = calls.variant_n_children(unlocked_now) > 0;
    calls.variant_unref(unlocked_now);
    const std::string prompt(prompt_path);
    if (prompt == "/") return unlocked; // no prompt needed

    PromptWait wait { &calls, context.get() };
    const guint signal = calls.signal_subscribe(bus, name, PROMPT_INTERFACE, "Completed", prompt.c_str(),
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_completed, &wait, nullptr);
    const guint watch
        = calls.watch_name(bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, on_vanished, &wait, nullptr);
    // The cancellation is watched through a handler, not a cancellable's
    // source: a source destroyed here while another thread cancels was at
    // times never freed (a leak the sanitizer build told at the end of a
    // launcher ended with its prompt open). The handler only sets a flag
    // and wakes the context; disconnecting waits for one running.
    const gulong handler = calls.cancellable_connect(
        cancellable, reinterpret_cast<GCallback>(on_cancelled), &wait, nullptr);

    std::optional<std::string> failure;
    if (GVariant* shown = calls.connection_call_sync(bus, name, prompt.c_str(), PROMPT_INTERFACE, "Prompt",
            calls.variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, &error)) {
        calls.variant_unref(shown);
        while (wait.end == PromptEnd::Waiting) {
            if (wait.cancelled.load()) {
                wait.end = PromptEnd::Cancelled;
                break;
            }
            (void)calls.context_iteration(context.get(), TRUE);
        }
    } else if (calls.cancellable_is_cancelled(cancellable)) {
        ErrorFree { &calls }(error);
        wait.end = PromptEnd::Cancelled; // it may have shown before the call was ended
    } else {
        failure = refused(error);
    }
    if (wait.end == PromptEnd::Cancelled) {
        // Taken back, so that no prompt outlives the request it was for.
        error = nullptr;
        if (GVariant* done = calls.connection_call_sync(bus, name, prompt.c_str(), PROMPT_INTERFACE, "Dismiss",
                calls.variant_new("()"), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, DISMISS_LIMIT_MS, nullptr,
                &error))
            calls.variant_unref(done);
        else
            ErrorFree { &calls }(error);
    }
    if (handler != 0) calls.cancellable_disconnect(cancellable, handler);
    calls.signal_unsubscribe(bus, signal);
    calls.unwatch_name(watch);
    // What the subscriptions still had pending is run while `wait` lives.
    context.drain();

    if (failure) return std::unexpected(std::move(*failure));
    switch (wait.end) {
    case PromptEnd::Unlocked:
        return true;
    case PromptEnd::Dismissed:
        return false;
    case PromptEnd::Cancelled:
        return std::unexpected(std::string(KEY_CANCELLED));
    case PromptEnd::Vanished:
        return std::unexpected(std::string("the secret store refused: it left the session bus"));
    case PromptEnd::Waiting:
        break;
    }
    return false;
}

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
    // Searched without libsecret's unlocking: unlock below does it.
    const std::unique_ptr<GList, ListFree> items(calls.service_search_sync(service.get(), &schema(),
                                                     attributes.get(), SECRET_SEARCH_LOAD_SECRETS, cancellable,
                                                     &error),
        ListFree { &calls });
    if (error) return std::unexpected(fmt::format("the secret store refused: {}", message_of(calls, error)));

    if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        std::unique_ptr<SecretValue, ValueUnref> value(nullptr, ValueUnref { &calls });
        if (!calls.item_get_locked(item)) {
            value.reset(calls.item_get_secret(item));
        } else {
            const char* path = calls.proxy_get_object_path(reinterpret_cast<GDBusProxy*>(item));
            const auto unlocked = unlock(calls, service.get(), path, cancellable);
            if (!unlocked) return std::unexpected(unlocked.error());
            if (!*unlocked) return std::unexpected(std::string("the secret store refused: the key is locked"));
            // Read by its path: the item found locked keeps thinking so.
            value.reset(calls.secret_for_path_sync(service.get(), path, cancellable, &error));
            if (error)
                return std::unexpected(fmt::format("the secret store refused: {}", message_of(calls, error)));
        }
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
        const auto unlocked = unlock(calls, service.get(),
            calls.proxy_get_object_path(reinterpret_cast<GDBusProxy*>(collection.get())), cancellable);
        if (!unlocked) return std::unexpected(unlocked.error());
        if (!*unlocked) return std::unexpected(std::string("the secret store refused: it stays locked"));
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
