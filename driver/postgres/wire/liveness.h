// Whether an idle session is still there, judged without waiting and without losing a byte a
// later reply needs (what it reads goes to the receive buffer, for the message loop).
#pragma once

struct protocol_state;

// False when the session is over: the connection was marked broken, or the server has closed
// the stream, or what it sent unasked ends the session (an ErrorResponse of severity FATAL or
// PANIC, such as the one an administrator's shutdown or pg_terminate_backend sends). A session
// found over is marked broken. Only an idle session (no reply open) is looked at; for one with
// a reply open the answer is whether it is marked broken.
bool session_alive(protocol_state& pg);
