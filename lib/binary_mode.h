// Switching a descriptor to binary mode (no line-end translation).
//
// On systems whose C runtime translates line ends in text mode this makes
// reads and writes pass every byte unchanged. Here descriptors are always
// binary, so the call does nothing; it stays so that each place that needs
// untranslated bytes says so.
#pragma once

inline void set_binary_mode(int fd) { (void)fd; }
