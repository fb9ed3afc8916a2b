// Records a state keeps: the constraint of their field lists.
//
// Each such record lists its fields beside its struct (see state_io.hpp):
//
//   template <record::Of<Timer> Self, class Visit>
//   void fields(Self& timer, Visit&& visit) { visit(timer.counter, timer.latch); }
#pragma once

#include <concepts>
#include <type_traits>

namespace tovrel::record {

// `Self` is the record `R`, const or not.
template <class Self, class R>
concept Of = std::same_as<std::remove_const_t<Self>, R>;

}  // namespace tovrel::record
