// The server tests' fixture, built into this executable too: a fresh database per test.
#include "ServerFixture.cpp"
