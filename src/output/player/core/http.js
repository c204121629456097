// URLs, and fetching what they name.

export const splitUrl = (url) => new URL(url, document.baseURI);

/** Nothing for a text that is no URL. */
export function absoluteUrl(url) {
  try {
    return splitUrl(url).href;
  } catch {
    return undefined;
  }
}

/** The server's absolute URL without a final slash. A `host` without a scheme is reached the way the page was. */
export function baseUrl(host) {
  const isLink = /^([a-z][a-z\d+.-]*:\/\/|[./])/i.test(host);
  const scheme = location.protocol === "https:" ? "https://" : "http://";
  const url = (host && absoluteUrl(isLink ? host : scheme + host)) || absoluteUrl("..");
  return url?.replace(/\/+$/, "") ?? "..";
}

/** Each of `queries` is a query string or an object. A variable replaces an earlier one of its name. */
export function withQuery(url, ...queries) {
  const parts = splitUrl(url);
  for (const query of queries)
    for (const [name, value] of new URLSearchParams(query ?? "")) parts.searchParams.set(name, value);
  // Not every server reads "+" as a blank.
  parts.search = parts.search.replaceAll("+", "%20");
  return parts.href;
}

/** Whether the browser would refuse to fetch `url` from this page. */
export const isMixedContent = (url) =>
  location.protocol === "https:" && ["http:", "ws:"].includes(splitUrl(url).protocol);

/** Like `fetch`, but an error status fails too. */
export async function request(url, options) {
  const response = await fetch(url, options);
  if (!response.ok) throw new Error(`${url} answered ${response.status}`);
  return response;
}

export const httpGet = async (url, signal) => (await request(url, { signal })).text();
