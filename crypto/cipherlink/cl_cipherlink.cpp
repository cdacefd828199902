// The TLS stream provider's own profile and environment table.
#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"
#include "utils/etc/ut_export.h"

namespace {

// The null entry ends the list for ZQCI_IsNameInList; stream_ids ends with 0 in the same way.
const char* const stream_type_names[] = {"rsa", "rsa_tls", nullptr};
const uint8_t stream_ids[] = {ZQCI_STREAM_RSA_TLS, 0};

// The option list is accepted to fit the table's signature but is not read.
ZQCIEnvironment* ZQCIEnvironment_Create(const ZQCIHostCallbacks* callbacks, void* host_user,
                                        ZQCIOption*, const char* application_value,
                                        ZQCIError* error)
{
    return cl_environment_new(callbacks, host_user, application_value, error);
}

uint8_t is_stream_type_supported(ZQCIEnvironment*, const char* name)
{
    return ZQCI_IsNameInList(name, stream_type_names) ? 1 : 0;
}

uint8_t is_stream_type_id_supported(ZQCIEnvironment*, uint8_t id)
{
    return id == ZQCI_STREAM_RSA_TLS ? 1 : 0;
}

// Answers no to every name. With no_such_id it fills the table's three remaining name and id
// pairs, so a host can call those entries without testing for null.
uint8_t no_such_name(ZQCIEnvironment*, const char*)
{
    return 0;
}

uint8_t no_such_id(ZQCIEnvironment*, uint8_t)
{
    return 0;
}

}  // namespace

// Uses the same name and id lists as the two support queries above, so a change to the lists
// reaches both.
const cl_profile cl_provider_profile = {"AES256-SHA:AES128-SHA:RC4-MD5", stream_type_names,
                                        ZQCI_STREAM_RSA_TLS, stream_ids, 0};

// Fills the caller's table and returns 0, or returns 1 for a null table. The entries are in the
// order of the struct's fields, so they must be kept in step with its declaration.
UT_EXPORT_C int32_t ZQCIGetEnvIface(ZQCIEnvIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    *table = ZQCIEnvIface{ZQCIEnvironment_Create, ZQCIEnvironment_Destroy,
                          is_stream_type_supported, is_stream_type_id_supported,
                          no_such_name, no_such_id, no_such_name, no_such_id,
                          no_such_name, no_such_id};
    return 0;
}
