// The setup library: tells unixODBC's configuration tools which properties a
// Corrimar data source takes, with a default value and a help text for each.
//
// This library links against the C library only. It is compiled as C++ without
// exceptions and RTTI, and must not use anything from the C++ runtime: no
// operator new, no standard library containers or strings.

#include <cstdlib>
#include <cstring>

#include <odbcinstext.h>

namespace {

struct property_def {
    const char* name;
    const char* value;
    const char* help;
};

constexpr property_def properties[] = {
    {"Server", "", "Name of the server to connect to."},
    {"Port", "5432", "Port to connect to."},
    {"User", "", "User name to connect with."},
    {"Password", "", "Password of user."},
    {"Database", "", "Database to use."},
};

void free_properties(ODBCINSTPROPERTY* record)
{
    while (record != nullptr) {
        ODBCINSTPROPERTY* next = record->pNext;
        std::free(record->pszHelp);
        std::free(record);
        record = next;
    }
}

// One zero-filled record for `def`, or null when memory runs out.
ODBCINSTPROPERTY* new_property(const property_def& def)
{
    auto* record = static_cast<ODBCINSTPROPERTY*>(std::calloc(1, sizeof(ODBCINSTPROPERTY)));
    if (record == nullptr)
        return nullptr;
    record->nPromptType = ODBCINST_PROMPTTYPE_TEXTEDIT;
    std::strncpy(record->szName, def.name, INI_MAX_PROPERTY_NAME);
    std::strncpy(record->szValue, def.value, INI_MAX_PROPERTY_VALUE);

    const std::size_t help_size = std::strlen(def.help) + 1;
    record->pszHelp = static_cast<char*>(std::malloc(help_size));
    if (record->pszHelp == nullptr) {
        std::free(record);
        return nullptr;
    }
    std::memcpy(record->pszHelp, def.help, help_size);
    return record;
}

} // namespace

// The installer library hands over the last record of its own list ("Driver")
// and expects ours to be chained behind it through pNext, the record's first
// member. Afterwards the installer owns the records and their help texts and
// frees them with free().
//
// Returns 1 on success. When memory runs out, the records built so far are
// freed, head->pNext is set to null and 0 is returned, so the caller's list is
// left exactly as it was.
extern "C" __attribute__((visibility("default"))) int ODBCINSTGetProperties(HODBCINSTPROPERTY head)
{
    if (head == nullptr)
        return 0;

    ODBCINSTPROPERTY* first = nullptr;
    ODBCINSTPROPERTY* last = nullptr;
    for (const property_def& def : properties) {
        ODBCINSTPROPERTY* record = new_property(def);
        if (record == nullptr) {
            free_properties(first);
            head->pNext = nullptr;
            return 0;
        }
        if (last == nullptr)
            first = record;
        else
            last->pNext = record;
        last = record;
    }
    head->pNext = first;
    return 1;
}
