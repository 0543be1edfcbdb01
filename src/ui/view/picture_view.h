// What the document needs of the view that shows its picture: showing a snapshot, and the marks
// edited over it.
#pragma once

#include <memory>
#include <string>

namespace tessarin {

class TDibGraphic;

class IPictureView {
public:
    virtual ~IPictureView() = default;
    // Shows Picture; the marks are cleared for the caller to set.
    virtual void ShowPicture(std::shared_ptr<const TDibGraphic> Picture) = 0;
    // Shows a picture just read from a file, with the marks it carries.
    virtual void ShowOpened(std::shared_ptr<const TDibGraphic> Picture) = 0;
    virtual std::string Annotations() const = 0;
    virtual void SetAnnotations(const std::string& Marks) = 0;
};

}  // namespace tessarin
