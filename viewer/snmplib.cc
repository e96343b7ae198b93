// Net-SNMP loaded at first need with dlopen().
#include "viewer/snmplib.h"

#include <dlfcn.h>

#include <cstdio>

namespace snmplib {

namespace {

// The soname of the libnetsnmp the build linked its check against
// (viewer/CMakeLists.txt reads it from the library).
constexpr const char kLibraryName[] = KORVADEX_NETSNMP_SONAME;
// The start of the line written to the error stream when loading fails.
constexpr const char kLoadFailure[] = "korvadex: SNMP library unavailable";

const char* g_library_name = kLibraryName;
bool g_attempted = false;
Functions g_functions;
const Functions* g_loaded = nullptr;

// Resolves |name| from |handle| into |slot|; false when it is missing.
template <typename Pointer>
bool resolve(void* handle, const char* name, Pointer* slot) {
  *slot = reinterpret_cast<Pointer>(dlsym(handle, name));
  if (*slot != nullptr) return true;
  std::fprintf(stderr, "%s: %s has no %s\n", kLoadFailure, g_library_name,
               name);
  return false;
}

// Loads the library and resolves every function; false on any failure.
bool load(Functions* f) {
  // RTLD_LOCAL: nothing else of the process binds to the library's names.
  void* handle = dlopen(g_library_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "%s: %s\n", kLoadFailure,
                 why != nullptr ? why : g_library_name);
    return false;
  }
  // The handle stays open for the life of the process.
  return resolve(handle, "netsnmp_ds_set_boolean", &f->ds_set_boolean) &&
         resolve(handle, "netsnmp_ds_set_int", &f->ds_set_int) &&
         resolve(handle, "netsnmp_ds_get_int", &f->ds_get_int) &&
         resolve(handle, "init_snmp", &f->init_snmp) &&
         resolve(handle, "snmp_sess_init", &f->sess_init) &&
         resolve(handle, "snmp_sess_open", &f->sess_open) &&
         resolve(handle, "snmp_sess_close", &f->sess_close) &&
         resolve(handle, "snmp_sess_transport", &f->sess_transport) &&
         resolve(handle, "snmp_sess_async_send", &f->sess_async_send) &&
         resolve(handle, "snmp_sess_select_info", &f->sess_select_info) &&
         resolve(handle, "snmp_sess_read", &f->sess_read) &&
         resolve(handle, "snmp_sess_timeout", &f->sess_timeout) &&
         resolve(handle, "snmp_sess_session", &f->sess_session) &&
         resolve(handle, "snmp_pdu_create", &f->pdu_create) &&
         resolve(handle, "snmp_add_null_var", &f->add_null_var) &&
         resolve(handle, "snmp_free_pdu", &f->free_pdu) &&
         resolve(handle, "sprint_realloc_value", &f->sprint_realloc_value);
}

}  // namespace

const Functions* functions() {
  if (!g_attempted) {
    g_attempted = true;
    if (load(&g_functions)) g_loaded = &g_functions;
  }
  return g_loaded;
}

bool load_attempted() { return g_attempted; }

const char* library_name() { return g_library_name; }

void use_library_name(const char* soname) { g_library_name = soname; }

}  // namespace snmplib
