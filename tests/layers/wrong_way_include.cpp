// tests/layers/wrong_way_include.cpp - includes one header its layer must not see. It is built
// only by the Layers tests, which pass when the compiler cannot find that header.
#include WRONG_WAY_HEADER
