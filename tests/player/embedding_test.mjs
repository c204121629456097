// The player among strangers: in pages of other origins, and given hostile input.
import assert from "node:assert/strict";
import { get } from "node:http";
import { text } from "node:stream/consumers";
import { advances, makeClip, openSite, pageTest, playOnSite, startVeskrun } from "./support.mjs";

const server = await startVeskrun(makeClip("film.mp4", 30));
const openPage = (page, query) => page.goto(`${server.url}/film.html${query}`);

pageTest("the embed script plays in a page of another origin, also twice", async (page) => {
  await openSite(
    page,
    `<script src="${server.url}/embed_film.js"></script><script src="${server.url}/embed_other.js"></script>`,
  );
  await advances(page);
  const { width, height } = await page.locator("#film .veskvideo-frame").boundingBox();
  assert.deepEqual([width, Math.round(height)], [427, 240]);
  await page.locator("#other").getByText("Stream is offline").waitFor();
});

pageTest("copes with a host that has no scheme and ends in a slash", async (page) => {
  await playOnSite(page, server, { host: `${server.url.replace("http://", "")}/`, forcePlayer: "hlsjs" });
  await advances(page);
});

pageTest(
  "hostile names, Host headers and query values run no script",
  async (page) => {
    const attacks = [
      `';hacked=1;'`,
      `";hacked=1;"`,
      `</script><script>hacked=1</script>`,
      `"><img src=x onerror=hacked=1>`,
      `\\`,
    ];
    const isHarmless = async (attack) => {
      await page.locator(".veskvideo-frame").waitFor();
      assert.equal(await page.evaluate("window.hacked ?? document.querySelector('img')"), null, attack);
    };
    for (const attack of attacks) {
      const encoded = encodeURIComponent(attack.replaceAll("/", "")).replaceAll("'", "%27");
      await page.goto(`${server.url}/x${encoded}.html`);
      await isHarmless(attack);
      await openPage(
        page,
        `?dev&${new URLSearchParams({ forcePlayer: attack, forceType: attack, t: attack, [attack]: attack })}`,
      );
      await page.getByRole("alert").getByText("No compatible player/source combo found.").waitFor();
      await isHarmless(attack);

      // A browser sends no such Host itself, but a cache may hand it the answer to somebody who did. A Host that is no
      // host name at all is refused, and the refusal says nothing of it.
      let refusal;
      await page.route(/film\.html$|player\.js$/, (route) =>
        get(route.request().url(), { headers: { Host: attack }, servername: "" }, async (answer) => {
          const body = await text(answer);
          if (answer.statusCode === 400) refusal = body;
          route.fulfill({ status: answer.statusCode, contentType: answer.headers["content-type"], body });
        }),
      );
      await openPage(page, "");
      if (refusal === undefined) await isHarmless(attack);
      else {
        assert.equal(refusal, "Bad Request\n", attack);
        assert.equal(await page.evaluate("window.hacked ?? document.querySelector('img')"), null, attack);
      }
      await page.unrouteAll();
    }
  },
  /ERR_NAME_NOT_RESOLVED|WebSocket connection|status of 400 \(Bad Request\)/,
);

pageTest("the icon is an image", async (page) => {
  await openSite(page, `<img src="${server.url}/favicon.ico">`);
  assert.equal(await page.evaluate("document.images[0].naturalWidth"), 32);
  assert.equal((await (await fetch(`${server.url}/favicon.ico`)).blob()).size, 5430);
});
