// Secret Service through libsecret. An entry is an item of the default
// collection with the schema "org.freedesktop.Secret.Generic", the
// attributes service and username (the account) and the label
// "{account}.{service}"; the secret, as "text/plain", holds the token and
// nothing else. `secret-tool lookup service torvek-desktop username ID`
// finds it.
#include <memory>

#include <libsecret/secret.h>

#include "platform/credentials.hpp"
#include "platform/text_encoding.hpp"

namespace torvek::platform {

namespace {

// Items are matched by their attributes alone, not by the schema name, so
// an item made with the same attributes by another tool is found too.
const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// gnome-keyring's own text for a secret asked of a locked item.
constexpr std::string_view kLocked = "Cannot get secret of a locked object";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

std::string message_of(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message ? error->message : "unknown error";
}

// A bus or a service that is not there means no storage at all; anything
// else is a failure of the storage itself.
CredentialError from_error(ErrorPtr error) {
  const bool unreachable =
      error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
       error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_NO_SERVER ||
       error->code == G_DBUS_ERROR_DISCONNECTED ||
       error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND);
  const std::string text = message_of(error.get());
  return unreachable ? no_storage_access_error(text) : platform_failure_error(text);
}

CredentialResult<ServicePtr> connect() {
  GError* raw = nullptr;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  if (!service) {
    ErrorPtr error(raw);
    if (!error) return no_storage_access_error("no Secret Service");
    return no_storage_access_error(message_of(error.get()));
  }
  return service;
}

AttributesPtr attributes_of(const CredentialEntry& entry) {
  return AttributesPtr(secret_attributes_build(&kSchema, "service", entry.service.c_str(),
                                               "username", entry.account.c_str(), nullptr));
}

}  // namespace

CredentialResult<SecretText> read_credential(const CredentialEntry& entry) {
  auto service = connect();
  if (!service) return std::move(service).error();
  auto attributes = attributes_of(entry);
  GError* raw = nullptr;
  // No unlock prompt here: reads come from background polls too. A locked
  // item is reported as such.
  ItemListPtr items(secret_service_search_sync(
      service->get(), &kSchema, attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &raw));
  if (raw) return from_error(ErrorPtr(raw));
  if (!items) return no_entry_error();
  for (GList* node = items.get(); node; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) continue;
    ValuePtr value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    const std::string_view bytes(data ? data : "", data ? length : 0);
    if (!is_valid_utf8(bytes)) return bad_encoding_error();
    return SecretText(bytes);
  }
  return platform_failure_error(kLocked);
}

CredentialResult<void> write_credential(const CredentialEntry& entry, std::string_view secret) {
  auto service = connect();
  if (!service) return std::move(service).error();
  auto attributes = attributes_of(entry);
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* raw = nullptr;
  const gboolean stored = secret_service_store_sync(service->get(), &kSchema, attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, entry.target.c_str(),
                                                    value.get(), nullptr, &raw);
  if (!stored) {
    if (!raw) return platform_failure_error("the item was not stored");
    return from_error(ErrorPtr(raw));
  }
  return {};
}

CredentialResult<void> delete_credential(const CredentialEntry& entry) {
  auto service = connect();
  if (!service) return std::move(service).error();
  auto attributes = attributes_of(entry);
  GError* raw = nullptr;
  const gboolean removed =
      secret_service_clear_sync(service->get(), &kSchema, attributes.get(), nullptr, &raw);
  if (raw) return from_error(ErrorPtr(raw));
  if (!removed) return no_entry_error();
  return {};
}

}  // namespace torvek::platform
