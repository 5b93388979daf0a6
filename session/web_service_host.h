#pragma once
// The session's side of the foundation's web-service calls: the host through
// which they reach the session's information command, application code and
// login name (foundation/web_services.h).

// Registers the host (StartSessionUnit calls it); a Session that is no
// TJ3Session raises "The web-service calls need a session".
void RegisterSessionWebServiceHost();
