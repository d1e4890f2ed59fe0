#pragma once
// Short fixed-width vectors (SSE on x86, NEON on ARM) for the receiver's
// inner loops, loaded from and stored to plain arrays of any alignment.

#include <cstring>

namespace ale_lanes {

using double2 = double __attribute__((vector_size(16)));
using float4 = float __attribute__((vector_size(16)));

template <class Vector, class Element>
Vector load(const Element* p) {
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Vector, class Element>
void store(Element* p, Vector v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace ale_lanes
