// The cookie key in the desktop's secret service (libsecret), stored as a
// binary secret and never passed through the text calls.
#include "core/launcher/services.hpp"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <libsecret/secret.h>
#include <memory>
#include <sodium.h>

namespace brimtal::launcher {

namespace {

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

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// The message of a failed call, taking the error over.
std::string message_of(GError* error)
{
    const std::unique_ptr<GError, ErrorFree> owned(error);
    return owned && owned->message ? std::string(owned->message) : std::string("no reason given");
}

// A session bus to reach the store on, without starting one: started by
// us, it could wait on a prompt nobody sees.
bool has_session_bus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> cookie_key()
{
    if (!has_session_bus()) return std::unexpected(std::string("no secret store: there is no session bus"));

    GError* error = nullptr;
    const std::unique_ptr<SecretService, Unref> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) return std::unexpected(fmt::format("no secret store: {}", message_of(error)));

    const std::unique_ptr<GHashTable, TableUnref> attributes(
        secret_attributes_build(&schema(), "service", SERVICE_NAME, "account", ACCOUNT_NAME, nullptr));
    const std::unique_ptr<GList, ListFree> items(secret_service_search_sync(service.get(), &schema(),
        attributes.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error));
    if (error) return std::unexpected(fmt::format("the secret store refused: {}", message_of(error)));

    if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        if (secret_item_get_locked(item))
            return std::unexpected(std::string("the secret store refused: the key is locked"));
        const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value)
            return std::unexpected(std::string("the secret store refused: the key could not be read"));
        gsize length = 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
        return std::vector<std::uint8_t>(bytes, bytes + length);
    }

    // No such item. A new key is made only where the store is open: in a
    // locked one the old key may merely be out of sight, and a new key
    // would leave the kept cookies unreadable.
    const std::unique_ptr<SecretCollection, Unref> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) return std::unexpected(fmt::format("the secret store refused: {}", message_of(error)));
    if (collection && secret_collection_get_locked(collection.get())) {
        GList* unlocked = nullptr;
        GList one { collection.get(), nullptr, nullptr };
        secret_service_unlock_sync(service.get(), &one, nullptr, &unlocked, &error);
        const std::unique_ptr<GList, ListFree> unlocked_owned(unlocked);
        if (error) return std::unexpected(fmt::format("the secret store refused: {}", message_of(error)));
        if (!unlocked) return std::unexpected(std::string("the secret store refused: it stays locked"));
    }

    if (sodium_init() < 0) return std::unexpected(std::string("no random source"));
    std::vector<std::uint8_t> key(KEY_BYTES);
    randombytes_buf(key.data(), key.size());
    const std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(reinterpret_cast<const gchar*>(key.data()), key.size(), "application/octet-stream"));
    if (!secret_service_store_sync(service.get(), &schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
            SERVICE_NAME, value.get(), nullptr, &error))
        return std::unexpected(fmt::format("the secret store refused the key: {}", message_of(error)));
    return key;
}

} // namespace brimtal::launcher
