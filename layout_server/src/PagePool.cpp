#include "layout_server/PagePool.h"

#include <utility>

PagePool::PagePool(size_t capacity, Make make) : m_capacity(capacity), m_make(std::move(make)) {}

std::unique_ptr<ILayoutRenderer> PagePool::take() {
  if (m_waiting.empty()) return m_make();
  auto page = std::move(m_waiting.back());
  m_waiting.pop_back();
  return page;
}

void PagePool::give(std::unique_ptr<ILayoutRenderer> page) {
  if (!page || m_closed || m_waiting.size() >= m_capacity) return;
  page->clear();
  m_waiting.push_back(std::move(page));
}

void PagePool::close() {
  m_closed = true;
  m_waiting.clear();
}
