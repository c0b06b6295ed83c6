// The model's side of the folder watcher: the template it fills new photos with.
#include <QPointer>

#include "workspace/credit_model.hpp"

namespace varnelt::workspace {

std::function<CreditResolved()> CreditModel::activeResolvedForWatcher() const {
    // Held weakly, so the watcher never keeps the model alive.
    return [self = QPointer(const_cast<CreditModel*>(this))] {
        if (self) return self->activeResolved();
        return CreditResolved::resolve(CreditGlobal{}, std::nullopt);
    };
}

}  // namespace varnelt::workspace
