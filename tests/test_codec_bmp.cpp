#include <gtest/gtest.h>

#include "core/codec.hpp"
#include "support.hpp"
