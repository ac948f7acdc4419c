#pragma once

// The one owner of a C library's handle: move-only, frees what it holds with the library's own
// release function, and is no bigger than the pointer. Release functions that take the address
// of the pointer (av_frame_free, avcodec_free_context, …) and those that take the pointer
// itself (FcPatternDestroy, FT_Done_Face, …) both fit.
//
//     using Frame = CHandle<AVFrame, av_frame_free>;

#include <memory>
#include <type_traits>

namespace korvani {

namespace detail {

template <auto release>
struct CRelease {
    template <typename T>
    void operator()(T* handle) const
    {
        if constexpr (std::is_invocable_v<decltype(release), T*>)
            release(handle);
        else
            release(&handle);
    }
};

} // namespace detail

template <typename T, auto release>
using CHandle = std::unique_ptr<T, detail::CRelease<release>>;

} // namespace korvani
