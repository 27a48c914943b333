// Loads the setup library the way unixODBC's installer library does and checks
// the data-source properties it reports.

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <odbcinstext.h>

namespace {

using get_properties_fn = int (*)(HODBCINSTPROPERTY);

// One record the setup library should chain: the name, the default value and the help text, all
// compared as whole strings.
struct expected_property {
    std::string name;
    std::string value;
    std::string help;
};

// The order the chain must follow. The first test walks exactly this many records and then expects
// the chain to end.
const std::vector<expected_property> expected = {
    {"Server", "", "Name of the server to connect to."},
    {"Port", "5432", "Port to connect to."},
    {"User", "", "User name to connect with."},
    {"Password", "", "Password of user."},
    {"Database", "", "Database to use."},
};

class SetupLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every symbol at load time, so a library with an undefined symbol fails
        // here with dlerror's reason rather than partway through a test.
        handle_ = dlopen(CORRIMAR_SETUP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        // If either ASSERT fails, SetUp stops and the test body does not run; TearDown then closes
        // the handle only when dlopen gave one.
        get_properties_ = reinterpret_cast<get_properties_fn>(dlsym(handle_, "ODBCINSTGetProperties"));
        ASSERT_NE(get_properties_, nullptr) << dlerror();
    }

    void TearDown() override
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }

    // Frees a chain of records as the installer library does.
    static void free_chain(ODBCINSTPROPERTY* record)
    {
        // pNext is saved before the record is freed, because the record holding it is gone after
        // the free.
        while (record != nullptr) {
            ODBCINSTPROPERTY* next = record->pNext;
            std::free(record->pszHelp);
            std::free(record);
            record = next;
        }
    }

    void* handle_ = nullptr;
    get_properties_fn get_properties_ = nullptr;
};

TEST_F(SetupLibrary, ChainsTheFiveDataSourcePropertiesBehindTheCallersRecord)
{
    // The installer passes the last record of its own list, zero-filled apart
    // from its name.
    ODBCINSTPROPERTY driver_record{};
    // A return of 1 counts as success. The new records hang off pNext of the caller's record,
    // which stays on the test's stack.
    ASSERT_EQ(get_properties_(&driver_record), 1);

    ODBCINSTPROPERTY* record = driver_record.pNext;
    for (const expected_property& want : expected) {
        ASSERT_NE(record, nullptr) << "missing property " << want.name;
        EXPECT_EQ(std::string(record->szName), want.name);
        EXPECT_EQ(std::string(record->szValue), want.value) << want.name;
        EXPECT_EQ(record->nPromptType, ODBCINST_PROMPTTYPE_TEXTEDIT) << want.name;
        EXPECT_EQ(record->aPromptData, nullptr) << want.name;
        ASSERT_NE(record->pszHelp, nullptr) << want.name;
        EXPECT_EQ(std::string(record->pszHelp), want.help);
        EXPECT_EQ(record->pWidget, nullptr) << want.name;
        EXPECT_EQ(record->bRefresh, 0) << want.name;
        EXPECT_EQ(record->hDLL, nullptr) << want.name;
        record = record->pNext;
    }
    // After the fifth record, pNext must be null.
    EXPECT_EQ(record, nullptr) << "more than five properties";

    // The chain is freed from the first added record, because driver_record itself was never
    // allocated on the heap.
    free_chain(driver_record.pNext);
}

TEST_F(SetupLibrary, EachCallBuildsAFreshList)
{
    ODBCINSTPROPERTY first{};
    ODBCINSTPROPERTY second{};
    ASSERT_EQ(get_properties_(&first), 1);
    ASSERT_EQ(get_properties_(&second), 1);
    ASSERT_NE(first.pNext, nullptr);
    ASSERT_NE(second.pNext, nullptr);
    // Different head records and different help pointers show that the second call allocates its
    // own list rather than sharing the first one, so each caller can free its chain on its own.
    EXPECT_NE(first.pNext, second.pNext);
    EXPECT_NE(first.pNext->pszHelp, second.pNext->pszHelp);
    free_chain(first.pNext);
    free_chain(second.pNext);
}

} // namespace
