// Dense float and int vectors of the sparse algebra, owning or viewing their storage,
// and the float vector arithmetic the conjugate-gradient solver needs.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "sparse/sparse_raise.h"

namespace zr_sparse_detail {

// Error texts that differ between the float and the int vector.
template <typename T>
struct VectorTexts;

template <>
struct VectorTexts<float> {
    static constexpr const char* construct = "File mvvf routine: MV_Vector_float::MV_Vector_float";
    static constexpr const char* newsizeView =
        "MV_Vector::newsize can't operator on references. File mvvf routine: "
        "MV_Vector_float::newsize";
    static constexpr const char* newsizeMemory = "File mvvf routine: MV_Vector_float::newsize";
    static constexpr const char* assignView =
        "MV_VectorRef::operator=  non-conformant assignment. File mvvf routine: "
        "MV_Vector_float::newsize";
};

template <>
struct VectorTexts<int> {
    static constexpr const char* construct = "File mvvi routine: MV_Vector_int::MV_Vector_int";
    static constexpr const char* newsizeView =
        "MV_Vector::newsize can't operator on references. File mvvi routine: "
        "MV_Vector_int::newsize";
    static constexpr const char* newsizeMemory = "File mvvi routine: MV_Vector_int::newsize";
    static constexpr const char* assignView =
        "MV_VectorRef::operator=  non-conformant assignment. File mvvi routine: "
        "MV_Vector_int::operator=";
};

}  // namespace zr_sparse_detail

// A vector of T that either owns its elements (ref == 0) or views storage owned elsewhere.
// Element access is unchecked; a view never changes its length nor frees what it views.
template <typename T>
class MV_Vector {
public:
    MV_Vector() = default;
    explicit MV_Vector(unsigned n) { allocate(n, Texts::construct); }
    MV_Vector(unsigned n, const T& value) {
        allocate(n, Texts::construct);
        for (unsigned i = 0; i < n; ++i)
            data[i] = value;
    }
    MV_Vector(const T* array, unsigned n) {
        allocate(n, Texts::construct);
        if (n != 0)
            std::memcpy(data, array, sizeof(T) * n);
    }
    // A copy always owns its elements, also when the source is a view.
    MV_Vector(const MV_Vector& source) : MV_Vector(source.data, source.length) {}
    MV_Vector(MV_Vector&& source) noexcept
        : data(source.data),
          length(source.length),
          ref(source.ref),
          storage(std::move(source.storage)) {
        source.data = nullptr;
        source.length = 0;
        source.ref = 0;
    }
    ~MV_Vector() = default;

    // Resizes an owning vector; the elements survive only when n equals the length.
    MV_Vector& newsize(unsigned n);

    // Into a view: same length required, elements copied as by memmove. Into an owner: the
    // owner takes the source's length and elements.
    MV_Vector& operator=(const MV_Vector& source);
    MV_Vector& operator=(MV_Vector&& source);

    unsigned size() const { return length; }
    bool isView() const { return ref != 0; }
    T* begin() { return data; }
    const T* begin() const { return data; }

    T& operator()(int i) { return data[i]; }
    const T& operator()(int i) const { return data[i]; }
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

    // A vector record over storage owned by someone else (flag 1 marks a view).
    static MV_Vector makeView(T* viewed, unsigned n, int flag) {
        MV_Vector v;
        v.data = viewed;
        v.length = n;
        v.ref = flag;
        return v;
    }

private:
    using Texts = zr_sparse_detail::VectorTexts<T>;

    void allocate(unsigned n, const char* location) {
        if (n == 0)
            return;
        storage.reset(new (std::nothrow) T[n]);
        if (!storage)
            zr_sparse_detail::raiseNoMemory(location);
        data = storage.get();
        length = n;
    }

    T* data = nullptr;
    std::uint32_t length = 0;
    std::int32_t ref = 0;
    std::unique_ptr<T[]> storage;  // holds data of an owning vector
};

template <typename T>
MV_Vector<T>& MV_Vector<T>::newsize(unsigned n) {
    if (ref != 0)
        zr_sparse_detail::raiseGeneric(nullptr, Texts::newsizeView);
    if (n == length)
        return *this;
    storage.reset();
    data = nullptr;
    length = 0;
    allocate(n, Texts::newsizeMemory);
    return *this;
}

template <typename T>
MV_Vector<T>& MV_Vector<T>::operator=(const MV_Vector& source) {
    const unsigned n = source.length;
    if (ref != 0) {
        if (n != length)
            zr_sparse_detail::raiseGeneric(nullptr, Texts::assignView);
        if (n != 0)
            std::memmove(data, source.data, sizeof(T) * n);
        return *this;
    }
    if (n == length) {
        if (n != 0)
            std::memmove(data, source.data, sizeof(T) * n);
        return *this;
    }
    // The source may view this vector's own storage: copy before releasing it.
    MV_Vector fresh(source.data, n);
    storage = std::move(fresh.storage);
    data = storage.get();
    length = n;
    return *this;
}

template <typename T>
MV_Vector<T>& MV_Vector<T>::operator=(MV_Vector&& source) {
    if (ref != 0 || source.ref != 0 || this == &source)
        return *this = static_cast<const MV_Vector&>(source);
    storage = std::move(source.storage);
    data = source.data;
    length = source.length;
    source.data = nullptr;
    source.length = 0;
    return *this;
}

using MV_Vector_float = MV_Vector<float>;
using MV_Vector_int = MV_Vector<int>;

// Unchecked element access, the form the kit's loops use.
template <typename T>
inline T& vectorElement(MV_Vector<T>& v, int i) {
    return v(i);
}

// A view record onto data[0 .. n-1]; flag 1 marks a view, 0 would claim ownership it lacks.
inline MV_Vector_float makeVectorView(float* data, unsigned n, int flag = 1) {
    return MV_Vector_float::makeView(data, n, flag);
}
inline MV_Vector_int makeVectorView(int* data, unsigned n, int flag = 1) {
    return MV_Vector_int::makeView(data, n, flag);
}

// Element-wise arithmetic; every length test comes before any allocation.
MV_Vector_float operator*(const float& a, const MV_Vector_float& x);
MV_Vector_float operator+(const MV_Vector_float& x, const MV_Vector_float& y);
MV_Vector_float operator-(const MV_Vector_float& x, const MV_Vector_float& y);
MV_Vector_float& operator+=(MV_Vector_float& x, const MV_Vector_float& y);
MV_Vector_float& operator-=(MV_Vector_float& x, const MV_Vector_float& y);

// Sequential float sum of x[i] * y[i], rounded to float after every term.
float dot(const MV_Vector_float& x, const MV_Vector_float& y);
// Square root, taken in double, of dot(x, x).
float norm(const MV_Vector_float& x);
