// Console color translation: the DOS console shows escape sequences as
// text, so while colors are on every write to descriptor 1 is offered to a
// hook that turns the SGR sequences of the color output into console text
// attributes and writes the text between them through the console services
// (tabs expanded, other control bytes in caret notation).
//
// The hook sits in standard output's own flush path: once
// console_install_output_hook has run, stdout is a stream whose every write
// goes to console_color_writer first and to descriptor 1 when the hook
// declines. It declines unless colors are on and descriptor 1 is the
// console; on this platform descriptor 1 never is, so output stays
// byte for byte what it was.
//
// A sequence cut in two by a flush waits at the front of the hook's buffer
// for the next write. The hook may switch the adapter between blinking and
// bright backgrounds; restore_blink_mode, registered at start-up before the
// entry runs, puts the adapter back at exit.
#pragma once

#include <sys/types.h>

#include <cstddef>

enum console_operation { CONSOLE_READ, CONSOLE_WRITE, CONSOLE_OTHER };

// Records whether descriptor 1 is the console and registers
// restore_blink_mode with the exit-time handlers (once). Runs as a static
// initializer; running it again only records descriptor 1 afresh.
void install_console_hook();

// Makes stdout a stream that writes through console_color_writer. To be
// called once, when colors are on, before anything is written to stdout.
// The new stream has no descriptor of its own (fileno fails): descriptor 1
// is STDOUT_FILENO. Closing it closes descriptor 1.
void console_install_output_hook();

// Offered every operation on a descriptor. Returns true when it handled the
// operation, with *result the value to return (the full count for a write;
// -1 with errno EINVAL for a null data pointer); false when the normal
// operation is to be done instead.
bool console_color_writer(console_operation operation, ssize_t *result,
                          int descriptor, void const *data, size_t count);

// Writes [start, end) to the console. The byte at end must be writable; it
// is restored.
void console_text_writer(char *start, char *end);

// Exit-time handler: puts back the adapter's blink mode of the first hooked
// write, if the hook changed it.
void restore_blink_mode();

// Forgets the first-write state (normal attribute, blink mode, carried
// bytes) so that the next hooked write starts a new console session. For
// tests only.
void TESTING_ONLY_console_hook_forget_session();
