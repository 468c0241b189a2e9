/*
 * Runs a search over a screen's content by listening to the search bar as its delegate. Focus in
 * the bar starts the search, text changes choose between a dimming cover and the results table,
 * and cancel ends it. Both views are made when first needed, placed in the content controller's
 * view below the bar, and kept for the next search. The active flag separates edits that belong to
 * a search from other changes to the bar.
 */
#include "platform/ui/UISearchDisplayController.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIViewController.h"

namespace daymark {

// The bar has a single delegate slot, so this replaces a delegate set on it earlier.
UISearchDisplayController::UISearchDisplayController(
    std::shared_ptr<UISearchBar> searchBar, UIViewController* contentsController)
    : m_searchBar(std::move(searchBar))
    , m_contents(contentsController)
{
    if (m_searchBar)
        m_searchBar->setDelegate(this);
}

UISearchDisplayController::~UISearchDisplayController()
{
    // Another object may have taken the bar's delegate slot since, and its registration must stay.
    if (m_searchBar && m_searchBar->delegate() == this)
        m_searchBar->setDelegate(nullptr);
    if (m_results)
        m_results->removeFromSuperview();
    if (m_dimming)
        m_dimming->removeFromSuperview();
}

const std::shared_ptr<UITableView>& UISearchDisplayController::searchResultsTableView()
{
    if (!m_results) {
        // This size only lasts until showResults sets the covered frame. The stored data source
        // and delegate are applied here, so their setters work before the table exists.
        m_results = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 372));
        m_results->setDataSource(m_resultsDataSource);
        m_results->setDelegate(m_resultsDelegate);
    }
    return m_results;
}

void UISearchDisplayController::setSearchResultsDataSource(UITableViewDataSource* dataSource)
{
    m_resultsDataSource = dataSource;
    if (m_results)
        m_results->setDataSource(dataSource);
}

void UISearchDisplayController::setSearchResultsDelegate(UITableViewDelegate* delegate)
{
    m_resultsDelegate = delegate;
    if (m_results)
        m_results->setDelegate(delegate);
}

CGRect UISearchDisplayController::coveredFrame() const
{
    if (!m_contents || !m_searchBar)
        return CGRectZero;
    const auto& content = m_contents->view();
    CGRect bar = m_searchBar->superview() ? m_searchBar->convertRectToView(m_searchBar->bounds(), content.get())
                                          : CGRectZero;
    // If the content is scrolled, its bounds origin is not zero: with bounds y 100 and height 416
    // and a bar ending at 44, the frame starts at 44 and is 100 + 416 - 44 = 472 high, reaching
    // the visible bottom. A bar ending below that bottom gives height 0.
    CGFloat top = bar.origin.y + bar.size.height;
    const CGRect bounds = content->bounds();
    return CGRectMake(bounds.origin.x, top, bounds.size.width, std::max<CGFloat>(0, bounds.origin.y + bounds.size.height - top));
}

// Takes one view away before placing the other, so the cover and the table are not shown together.
// It runs on each text change during a search, so a view already in place just gets a fresh frame.
void UISearchDisplayController::showResults(bool withText)
{
    if (!m_contents)
        return;
    const auto& content = m_contents->view();
    const CGRect frame = coveredFrame();
    if (withText) {
        if (m_dimming)
            m_dimming->removeFromSuperview();
        auto& results = searchResultsTableView();
        results->setFrame(frame);
        if (results->superview() != content.get())
            content->addSubview(results);
        return;
    }
    if (m_results)
        m_results->removeFromSuperview();
    if (!m_dimming) {
        m_dimming = std::make_shared<UIView>();
        m_dimming->setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    }
    m_dimming->setFrame(frame);
    if (m_dimming->superview() != content.get())
        content->addSubview(m_dimming);
}

void UISearchDisplayController::setActive(bool visible, bool animated)
{
    (void)animated;
    // Also stops the nested call that arrives when taking focus below reports the start of
    // editing.
    if (visible == m_active)
        return;
    if (visible) {
        if (m_delegate)
            m_delegate->searchDisplayControllerWillBeginSearch(*this);
        // Must be set before the bar takes focus, or the nested call would begin the search a
        // second time.
        m_active = true;
        m_searchBar->setShowsCancelButton(true);
        showResults(!m_searchBar->text().empty());
        if (!m_searchBar->isFirstResponder())
            m_searchBar->becomeFirstResponder();
        if (m_delegate)
            m_delegate->searchDisplayControllerDidBeginSearch(*this);
        return;
    }
    if (m_delegate)
        m_delegate->searchDisplayControllerWillEndSearch(*this);
    // Cleared before the text is emptied, because setText calls back into searchBar, which would
    // otherwise put the cover up again and ask for a reload. The delegate can still read the
    // search text in the will-end call, but not in the did-end call.
    m_active = false;
    m_searchBar->setText("");
    m_searchBar->setShowsCancelButton(false);
    m_searchBar->resignFirstResponder();
    if (m_results)
        m_results->removeFromSuperview();
    if (m_dimming)
        m_dimming->removeFromSuperview();
    if (m_delegate)
        m_delegate->searchDisplayControllerDidEndSearch(*this);
}

void UISearchDisplayController::selectSearchScope(int searchOption)
{
    // A scope chosen outside a search is ignored; with no delegate the table simply reloads.
    if (m_active && (!m_delegate || m_delegate->searchDisplayControllerShouldReloadTableForSearchScope(*this, searchOption)))
        searchResultsTableView()->reloadData();
}

void UISearchDisplayController::searchBarTextDidBeginEditing(UISearchBar&)
{
    setActive(true, true);
}

void UISearchDisplayController::searchBar(UISearchBar&, const std::string& text)
{
    if (!m_active) {
        // Text set while no search runs (a screen restoring the bar) is
        // not a search.
        return;
    }
    // Emptying the text during a search brings the cover back but does not end the search; the
    // reload question is still asked.
    showResults(!text.empty());
    if (!m_delegate || m_delegate->searchDisplayControllerShouldReloadTableForSearchString(*this, text))
        searchResultsTableView()->reloadData();
}

void UISearchDisplayController::searchBarCancelButtonClicked(UISearchBar&)
{
    setActive(false, true);
}

// Losing focus leaves the search active, since this class does not handle the end of editing.
// Tapping the field again continues the same search.
void UISearchDisplayController::searchBarSearchButtonClicked(UISearchBar&)
{
    // The results stay; only the keyboard goes.
    m_searchBar->resignFirstResponder();
}

}
