#pragma once
// The published properties of the foundation's components that scripts
// create (the serial-port reader, the file operation, the HTTP request and
// its TLS options), filed once at start-up; calling it again changes nothing.
void PublishFoundationComponents();
