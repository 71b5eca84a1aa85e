// A stand-in for the desktop's secret store (org.freedesktop.secrets) on
// the session bus the environment names, for the launcher's tests. It holds
// one item, locked, whose unlock asks its user through a prompt:
//     secret_service_peer never LOG        the prompt is never answered
//     secret_service_peer late LOG MS HEX  the user unlocks it MS ms after
//                                          the prompt shows; the item's
//                                          secret is the key HEX
//     secret_service_peer signal LOG HEX   the user unlocks it once the
//                                          prompt shows and the store has
//                                          had SIGUSR1; the key HEX
//     secret_service_peer dismiss LOG      the user dismisses the prompt
//                                          as soon as it shows
// A prompt dismissed by its client ends with its Completed signal,
// dismissed, as the Secret Service's own do. Every method called is
// written to LOG, a line each, as it comes; "ready" goes to standard
// output once the store owns its name.
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <gio/gio.h>
#include <glib-unix.h>
#include <string>
#include <vector>

namespace {

constexpr const char* INTERFACES = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

constexpr const char* SERVICE = "/org/freedesktop/secrets";
constexpr const char* ITEM = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* PROMPT = "/org/freedesktop/secrets/prompt/p1";
constexpr const char* SESSION = "/org/freedesktop/secrets/session/s1";

struct Store {
    bool late = false;
    bool dismiss = false;
    bool on_signal = false;
    bool prompted = false;
    bool signalled = false;
    guint delay_ms = 0;
    std::vector<guint8> key;
    bool locked = true;
    std::FILE* log = nullptr;
    GDBusConnection* bus = nullptr;
};

Store g_store;

void note(const char* what)
{
    std::fprintf(g_store.log, "%s\n", what);
    std::fflush(g_store.log);
}

GVariant* objects(bool with_item)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    if (with_item) g_variant_builder_add(&builder, "o", ITEM);
    return g_variant_builder_end(&builder);
}

GVariant* secret()
{
    return g_variant_new("(o@ay@ays)", SESSION,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, g_store.key.data(), g_store.key.size(), 1),
        "application/octet-stream");
}

// The prompt ends dismissed, as a Secret Service ends it: its result is
// an empty string (gnome-keyring's), not the array of objects an unlock
// completed with.
gboolean dismiss_now(gpointer)
{
    note("dismissed");
    g_dbus_connection_emit_signal(g_store.bus, nullptr, PROMPT, "org.freedesktop.Secret.Prompt", "Completed",
        g_variant_new("(bv)", TRUE, g_variant_new_string("")), nullptr);
    return G_SOURCE_REMOVE;
}

gboolean unlock_now(gpointer)
{
    g_store.locked = false;
    note("unlocked");
    g_dbus_connection_emit_signal(g_store.bus, nullptr, PROMPT, "org.freedesktop.Secret.Prompt", "Completed",
        g_variant_new("(bv)", FALSE, objects(true)), nullptr);
    return G_SOURCE_REMOVE;
}

void called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer)
{
    note(method);
    const std::string name(method);
    if (name == "OpenSession") {
        const gchar* algorithm = nullptr;
        g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
        if (std::string(algorithm) != "plain") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.NotSupported", "plain only");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), SESSION));
    } else if (name == "SearchItems") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ao@ao)", objects(!g_store.locked), objects(g_store.locked)));
    } else if (name == "Unlock") {
        if (!g_store.locked) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects(true), "/"));
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects(false), PROMPT));
    } else if (name == "Prompt") {
        // Shown to nobody: answered only in the late mode, after a while.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_store.late) g_timeout_add(g_store.delay_ms, unlock_now, nullptr);
        if (g_store.dismiss) g_idle_add(dismiss_now, nullptr);
        g_store.prompted = true;
        if (g_store.on_signal && g_store.signalled) g_idle_add(unlock_now, nullptr);
    } else if (name == "GetSecrets") {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
        if (!g_store.locked) g_variant_builder_add(&builder, "{o@(oayays)}", ITEM, secret());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
    } else if (name == "GetSecret") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secret()));
    } else if (name == "Dismiss") {
        // As the Secret Service does: the prompt ends, dismissed, and the
        // item stays locked.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        dismiss_now(nullptr);
    } else if (name == "ReadAlias") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer)
{
    const std::string wanted(name);
    if (wanted == "Collections") return objects(false);
    if (wanted == "Locked") return g_variant_new_boolean(g_store.locked);
    if (wanted == "Attributes") {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&builder, "{ss}", "service", "Brimtal cookie file");
        g_variant_builder_add(&builder, "{ss}", "account", "cookies.bin");
        return g_variant_builder_end(&builder);
    }
    if (wanted == "Label") return g_variant_new_string("Brimtal cookie file");
    return g_variant_new_uint64(0);
}

// The user's answer in the signal mode: the prompt is answered once it shows.
gboolean signalled(gpointer)
{
    note("signalled");
    g_store.signalled = true;
    if (g_store.prompted && g_store.locked) unlock_now(nullptr);
    return G_SOURCE_CONTINUE;
}

const GDBusInterfaceVTable VTABLE { called, property, nullptr, {} };

void acquired(GDBusConnection*, const gchar*, gpointer)
{
    std::printf("ready\n");
    std::fflush(stdout);
}

void lost(GDBusConnection*, const gchar*, gpointer)
{
    std::exit(3);
}

std::vector<guint8> from_hex(const std::string& hex)
{
    std::vector<guint8> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<guint8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    g_store.late = std::string(argv[1]) == "late";
    g_store.on_signal = std::string(argv[1]) == "signal";
    g_store.dismiss = std::string(argv[1]) == "dismiss";
    if (g_store.late) {
        if (argc < 5) return 2;
        g_store.delay_ms = static_cast<guint>(std::stoul(argv[3]));
        g_store.key = from_hex(argv[4]);
    }
    if (g_store.on_signal) {
        if (argc < 4) return 2;
        g_store.key = from_hex(argv[3]);
        g_unix_signal_add(SIGUSR1, signalled, nullptr);
    }
    g_store.log = std::fopen(argv[2], "a");
    if (!g_store.log) return 2;
    GError* error = nullptr;
    g_store.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!g_store.bus) return 2;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACES, &error);
    if (!node) return 2;
    const struct {
        const char* path;
        const char* interface;
    } objects_made[] = {
        { SERVICE, "org.freedesktop.Secret.Service" },
        { ITEM, "org.freedesktop.Secret.Item" },
        { PROMPT, "org.freedesktop.Secret.Prompt" },
        { SESSION, "org.freedesktop.Secret.Session" },
    };
    for (const auto& made : objects_made)
        if (g_dbus_connection_register_object(g_store.bus, made.path,
                g_dbus_node_info_lookup_interface(node, made.interface), &VTABLE, nullptr, nullptr, &error)
            == 0)
            return 2;
    g_bus_own_name_on_connection(
        g_store.bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, acquired, lost, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
