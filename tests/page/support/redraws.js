// Records every redraw of the page's content area from now on: the index of the character
// whose chat page was drawn, the class of any other page, or "nothing" for an empty area.
//
//   const redraws = recordRedraws(page);
//   ...
//   assert.deepEqual(redraws(), [0, 'home-page']);
export function recordRedraws(page) {
  const drawn = [];
  const describe = (records) => {
    for (const record of records) {
      const root = Array.from(record.addedNodes).find((node) => node.nodeType === 1);
      if (!root) drawn.push('nothing');
      else drawn.push(root.classList.contains('chat-page') ? Number(root.dataset.characterIndex) : root.className);
    }
  };
  const observer = new page.window.MutationObserver(describe);
  observer.observe(page.document.getElementById('page'), { childList: true });
  return () => {
    describe(observer.takeRecords());
    return drawn;
  };
}
