// Reference programs for the start-up measures: they print what `velquin --version` prints and exit.
// Built twice, `plancher` with the C++ runtime only and `plancher_curl` also linked to libcurl, so that
// the time and memory of `velquin --version` split into the process itself, the C++ runtime, loading
// libcurl with its libraries, and velquin's own work.

#include <iostream>

#ifdef PLANCHER_CURL
#include <curl/curl.h>
#endif

int main(int argc, char**) {
#ifdef PLANCHER_CURL
  // Never true: a use of libcurl that keeps it among the needed libraries, whatever the linker flags.
  if (argc < 0) std::cout << curl_version();
#else
  (void)argc;
#endif
  std::cout << "velquin 0.3.0\n";
  return 0;
}
