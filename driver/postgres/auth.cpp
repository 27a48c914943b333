// Scaffolding: replaced by the authentication implementation.
#include "auth.h"

std::vector<unsigned char> build_startup_message(std::string_view, std::string_view,
                                                 std::string_view, std::string_view) {
  // Returns an empty message, so no startup bytes are built.
  return {};
}
void handle_authentication_request(my_connection*, msg_reader&) {
  throw auth_failure("authentication is not built yet");
}
// Each of these reads the remaining body and drops it, so the message is consumed without changing
// the connection.
void handle_parameter_status(my_connection*, msg_reader& body) { body.rest(); }
void handle_backend_key_data(my_connection*, msg_reader& body) { body.rest(); }
