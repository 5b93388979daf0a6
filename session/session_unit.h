#pragma once
// The start-up and shutdown work of the session layer's process-wide
// state, called once from the program's start-up function (and from test
// set-up) and at its end. Both may be called again; they are idempotent.

// Starts the packet engine and the dataset classes the session's datasets
// need, makes the table of native server procedures, files the published
// properties of the connection parameters and of the session, and lets the
// language dictionary and the web-service calls work through the session.
void StartSessionUnit();
// Frees the server-procedure table, the class-definition finders and the
// registrator class list, and lets go of the document layer's services, of
// the dictionary's loader and of the web-service host.
void EndSessionUnit();
