// Whether the tests are built under the address sanitizer, whichever
// compiler builds them: one says so with a macro, another through a feature
// test.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VORQ_TESTS_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORQ_TESTS_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
