// Compiled only to precompile GoogleTest's headers for the tests (see tests/CMakeLists.txt).
