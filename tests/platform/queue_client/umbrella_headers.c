// What the CoreFoundation umbrella brings in, as the real one does: clients call the C library
// relying on it. Compiled on its own, with nothing else included first.
#include <CoreFoundation/CoreFoundation.h>

#if !defined(assert) || !defined(EDOM) || !defined(DBL_MAX) || !defined(INT_MAX) || !defined(LC_ALL) ||   \
    !defined(HUGE_VAL) || !defined(SIGINT) || !defined(va_start) || !defined(bool) || !defined(offsetof) || \
    !defined(INT8_MAX) || !defined(EOF) || !defined(EXIT_SUCCESS) || !defined(CLOCKS_PER_SEC)
#error "a C library header is missing from CoreFoundation.h"
#endif

// Calls an implicit declaration would break (an error with -Werror=implicit-function-declaration).
int umbrellaHeadersDeclare(char *buffer, size_t size) {
  jmp_buf jump;
  if (setjmp(jump) != 0) return 0;
  strncpy(buffer, "x", size);
  free(calloc(1, 1));
  return isalpha((unsigned char)buffer[0]) && time(NULL) > 0 && setlocale(LC_ALL, NULL) != NULL &&
         fabs(-1.0) == 1.0 && false == 0;
}
