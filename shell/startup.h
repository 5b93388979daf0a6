#pragma once
// The program's start-up and end: the process-wide registrations of every
// layer below the shell, in layer order, done once before the processor is
// made (tests that drive the processor against a server call it too).

// Registers the dataset classes, starts the packet engine, the script engine
// (global script and the four grammars) and the session
// layer, lets the dictionary load through the session and fills the
// registry of configuration tables. A second call does nothing more.
void StartShell();
// Lets go of the session layer's and the script engine's process-wide state.
void EndShell();
