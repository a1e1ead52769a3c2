#pragma once
// The error object an operation raised, caught by its exact kind, for tests that compare
// its code and text.
#include <gtest/gtest.h>

#include <functional>

template <typename Kind>
Kind RaisedError(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Kind& error) {
    return error;
  }
  ADD_FAILURE() << "the expected error kind was not raised";
  return Kind(0, "(none raised)");
}
